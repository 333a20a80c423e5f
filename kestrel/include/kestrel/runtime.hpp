#pragma once
// The asynchronous runtime: a multi-threaded Asio pool for tasks, a separate pool for blocking
// work, timers, and the two bridges between tasks and the GUI thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace kestrel {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

class Runtime {
public:
    // Any thread. The process-wide runtime, started on first use.
    static Runtime& get();

    // Any thread. Executor of the task pool.
    asio::any_io_executor executor();
    // Any thread. The pool for blocking work (grabbing, encoding, file reads).
    asio::thread_pool& blocking_pool();

    // Any thread. Starts a detached task on the task pool; an escaping exception is logged.
    void spawn(Task<void> task);

    // Any thread. Posts a callable to the GUI thread (GLib default main context), in order.
    static void post_gui(std::function<void()> fn);
    // Any thread. True on the GUI thread.
    static bool on_gui_thread();

    // Stops the pools (at exit). Pending tasks are abandoned.
    void shutdown();

    ~Runtime();

private:
    Runtime();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Any thread. Completes after `d` on the task pool's timer.
Task<void> sleep_for(std::chrono::steady_clock::duration d);

// A fixed-rate interval for a task's loop: the first tick completes at once, later ones keep to the schedule
// counted from the first; a tick already due (the loop ran late) completes at once, so missed ticks come back
// to back.
class Interval {
public:
    explicit Interval(std::chrono::steady_clock::duration period) : period_(period) {}
    Task<void> tick();

private:
    std::chrono::steady_clock::duration period_;
    std::optional<std::chrono::steady_clock::time_point> next_;
};

namespace detail {
template <class R>
struct Slot {
    std::optional<R> value;
    std::exception_ptr error;
};
}  // namespace detail

// GCC 12 destroys the captures of a lambda temporary inside a co_await expression twice. Name the lambda first:
//     auto read = [path] { return read_file(path); };
//     auto text = co_await run_blocking(std::move(read));
// never `co_await run_blocking([path] { ... })` (a lambda that captures nothing, or only by reference, is safe).

// Inside a task. Runs `fn` on the given pool (or a strand of one, for work that must take turns) and resumes on
// the task pool with its result.
template <class Where, class F, class R = std::invoke_result_t<F>>
Task<R> run_on(Where& pool, F fn) {
    auto exec = co_await asio::this_coro::executor;
    auto done = [&](auto handler) {
        asio::post(pool, [fn = std::move(fn), handler = std::move(handler), exec]() mutable {
            std::exception_ptr ep;
            if constexpr (std::is_void_v<R>) {
                try {
                    fn();
                } catch (...) {
                    ep = std::current_exception();
                }
                asio::post(exec, [handler = std::move(handler), ep]() mutable { std::move(handler)(ep); });
            } else {
                std::optional<R> out;
                try {
                    out.emplace(fn());
                } catch (...) {
                    ep = std::current_exception();
                }
                asio::post(exec, [handler = std::move(handler), ep, out = std::move(out)]() mutable {
                    std::move(handler)(ep, std::move(out));
                });
            }
        });
    };
    if constexpr (std::is_void_v<R>) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(done,
                                                                                               asio::use_awaitable);
        co_return;
    } else {
        auto out =
            co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<R>)>(
                done, asio::use_awaitable);
        co_return std::move(*out);
    }
}

// Inside a task. Runs `fn` on the blocking pool.
template <class F>
auto run_blocking(F fn) {
    return run_on(Runtime::get().blocking_pool(), std::move(fn));
}

// Inside a task. Runs `fn` on the GUI thread and resumes on the task pool with its result.
template <class F, class R = std::invoke_result_t<F>>
Task<R> run_on_gui(F fn) {
    auto exec = co_await asio::this_coro::executor;
    auto init = [&](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        Runtime::post_gui([fn = std::move(fn), shared, exec]() mutable {
            std::exception_ptr ep;
            if constexpr (std::is_void_v<R>) {
                try {
                    fn();
                } catch (...) {
                    ep = std::current_exception();
                }
                asio::post(exec, [shared, ep]() mutable { std::move (*shared)(ep); });
            } else {
                std::optional<R> out;
                try {
                    out.emplace(fn());
                } catch (...) {
                    ep = std::current_exception();
                }
                asio::post(exec,
                           [shared, ep, out = std::move(out)]() mutable { std::move (*shared)(ep, std::move(out)); });
            }
        });
    };
    if constexpr (std::is_void_v<R>) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(init,
                                                                                               asio::use_awaitable);
        co_return;
    } else {
        auto out =
            co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<R>)>(
                init, asio::use_awaitable);
        co_return std::move(*out);
    }
}

}  // namespace kestrel
