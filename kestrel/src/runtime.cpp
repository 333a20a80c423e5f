#include "runtime_internal.hpp"

#include <kestrel/log.hpp>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel {

namespace {

std::atomic<bool> gui_claimed{false};
std::thread::id gui_thread_id;

// Threads that can be joined with a bound: a thread stuck in a blocking call at exit is left behind
// instead of holding the process open.
class ThreadGroup {
public:
    template <class F>
    void start(std::size_t n, F body) {
        for (std::size_t i = 0; i < n; ++i) {
            threads_.emplace_back([this, body] {
                body();
                std::lock_guard lock(mutex_);
                ++finished_;
                cv_.notify_all();
            });
        }
    }

    void join_for(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, bound, [&] { return finished_ == threads_.size(); });
        bool all = finished_ == threads_.size();
        lock.unlock();
        for (auto& t : threads_) {
            if (!t.joinable()) continue;
            if (all) {
                t.join();
            } else {
                t.detach();
            }
        }
    }

private:
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t finished_ = 0;
};

struct GuiCall {
    std::function<void()> fn;
};

gboolean run_gui_call(gpointer data) {
    auto* call = static_cast<GuiCall*>(data);
    try {
        call->fn();
    } catch (const std::exception& e) {
        logger("kestrel")->error("GUI call threw: {}", e.what());
    } catch (...) {
        logger("kestrel")->error("GUI call threw an unknown exception");
    }
    return G_SOURCE_REMOVE;
}

void free_gui_call(gpointer data) { delete static_cast<GuiCall*>(data); }

}  // namespace

struct Runtime::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    asio::thread_pool blocking{0};  // threads are ours, see ThreadGroup
    ThreadGroup io_threads;
    ThreadGroup blocking_threads;
    std::atomic<bool> stopped{false};

    explicit Impl(int n) : io(n), guard(asio::make_work_guard(io)) {}
};

Runtime::Runtime() {
    unsigned hw = std::max(2u, std::thread::hardware_concurrency());
    impl_ = std::make_unique<Impl>(static_cast<int>(hw));
    impl_->io_threads.start(hw, [io = &impl_->io] {
        for (;;) {
            try {
                io->run();
                return;
            } catch (const std::exception& e) {
                logger("kestrel")->error("task pool handler threw: {}", e.what());
            }
        }
    });
    impl_->blocking_threads.start(std::max(4u, hw), [pool = &impl_->blocking] { pool->attach(); });
}

Runtime::~Runtime() { shutdown(); }

Runtime& Runtime::get() {
    // Never destroyed: tasks still queued at exit stay reachable and nothing runs during static destruction.
    static Runtime* instance = new Runtime();
    return *instance;
}

asio::any_io_executor Runtime::executor() { return impl_->io.get_executor(); }

asio::thread_pool& Runtime::blocking_pool() { return impl_->blocking; }

void Runtime::spawn(Task<void> task) {
    asio::co_spawn(impl_->io, std::move(task), [](std::exception_ptr ep) {
        if (!ep) return;
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            logger("kestrel")->error("task ended with an exception: {}", e.what());
        } catch (...) {
            logger("kestrel")->error("task ended with an unknown exception");
        }
    });
}

void Runtime::post_gui(std::function<void()> fn) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_gui_call, new GuiCall{std::move(fn)}, free_gui_call);
}

bool Runtime::on_gui_thread() {
    return gui_claimed.load(std::memory_order_acquire) && std::this_thread::get_id() == gui_thread_id;
}

void Runtime::shutdown() {
    if (impl_->stopped.exchange(true)) return;
    impl_->guard.reset();
    impl_->io.stop();
    impl_->blocking.stop();
    impl_->io_threads.join_for(std::chrono::seconds(2));
    impl_->blocking_threads.join_for(std::chrono::seconds(2));
}

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

Task<void> Interval::tick() {
    if (!next_) next_ = std::chrono::steady_clock::now();
    asio::steady_timer timer(co_await asio::this_coro::executor, *next_);
    *next_ += period_;
    co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {

void claim_gui_thread() {
    if (gui_claimed.load(std::memory_order_acquire)) return;
    // Held for the life of the process: while this thread owns the default context, calls posted from
    // other threads always queue for it instead of running on the caller (before and after the main loop).
    g_main_context_acquire(g_main_context_default());
    gui_thread_id = std::this_thread::get_id();
    gui_claimed.store(true, std::memory_order_release);
}

}  // namespace detail

}  // namespace kestrel
