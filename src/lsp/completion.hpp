#pragma once
// A value that arrives once, from any thread, for any number of waiting tasks; a wait may carry a time limit.

#include <kestrel/runtime.hpp>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace talvoro::lsp {

template <class T>
class Completion {
public:
    // Any thread. The first value counts; later ones are dropped.
    void set(T value) {
        std::vector<std::function<void(const T&)>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (value_) return;
            value_.emplace(value);
            waiters.swap(waiters_);
        }
        // From here on nothing of this object is touched: a waiter resumed on another thread may release it.
        for (auto& w : waiters) w(value);
    }

    // Any thread. Runs `callback` with the value once it is set: at once when it already is, else on the thread
    // that sets it.
    void then(std::function<void(const T&)> callback) {
        {
            std::lock_guard lock(mutex_);
            if (!value_) {
                waiters_.push_back(std::move(callback));
                return;
            }
        }
        callback(*value_);
    }

    // Any thread.
    std::optional<T> peek() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Inside a task. The value, or none when `limit` passes first.
    kestrel::Task<std::optional<T>> wait_for(std::chrono::steady_clock::duration limit) { return wait(limit); }
    // Inside a task. The value; the caller makes sure one is set.
    kestrel::Task<T> wait() {
        auto v = co_await wait(std::nullopt);
        co_return std::move(*v);
    }

private:
    kestrel::Task<std::optional<T>> wait(std::optional<std::chrono::steady_clock::duration> limit) {
        namespace asio = boost::asio;
        // Once the handler may run, the task can resume on another thread and release both this object and the
        // initiation that holds these captures: what is needed afterwards is copied onto the stack first, and the
        // task is resumed only after the lock is let go.
        auto init = [this, limit](auto handler) {
            using Handler = decltype(handler);
            struct Op {
                explicit Op(Handler h, asio::any_io_executor ex)
                    : handler(std::move(h)), exec(ex), timer(asio::make_strand(ex)) {}
                Handler handler;
                asio::any_io_executor exec;
                asio::steady_timer timer;
                std::atomic<bool> done{false};
            };
            auto* self = this;
            const auto time_limit = limit;
            auto exec = asio::get_associated_executor(handler, kestrel::Runtime::get().executor());
            auto op = std::make_shared<Op>(std::move(handler), exec);
            // Exactly one of the value and the time limit resumes the task, always through its executor.
            auto complete = [op](std::optional<T> v) {
                if (op->done.exchange(true)) return;
                asio::post(op->timer.get_executor(), [op] { op->timer.cancel(); });
                asio::post(op->exec, [op, v = std::move(v)]() mutable { std::move(op->handler)(std::move(v)); });
            };
            std::optional<T> ready;
            {
                std::lock_guard lock(self->mutex_);
                if (self->value_) {
                    ready = self->value_;
                } else {
                    self->waiters_.push_back([complete](const T& v) { complete(v); });
                }
            }
            if (ready) {
                complete(std::move(ready));
                return;
            }
            if (time_limit) {
                asio::post(op->timer.get_executor(), [op, complete, time_limit] {
                    if (op->done) return;
                    op->timer.expires_after(*time_limit);
                    op->timer.async_wait([complete](boost::system::error_code ec) {
                        if (!ec) complete(std::nullopt);
                    });
                });
            }
        };
        return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(init, asio::use_awaitable);
    }

    mutable std::mutex mutex_;
    std::optional<T> value_;
    std::vector<std::function<void(const T&)>> waiters_;
};

}  // namespace talvoro::lsp
