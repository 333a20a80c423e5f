#pragma once
// An unbounded queue from any thread to one awaiting task. Either side may close it: pushes then fail, and
// the reader gets what is still queued, then none.

#include <kestrel/runtime.hpp>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace talvoro::fs_watch {

template <class T>
class AsyncQueue {
public:
    // Any thread. False when the queue is closed (the item is dropped).
    bool push(T item) {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            items_.push_back(std::move(item));
            wake = std::exchange(waiter_, nullptr);
        }
        if (wake) wake();
        return true;
    }

    // Any thread.
    void close() {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            wake = std::exchange(waiter_, nullptr);
        }
        if (wake) wake();
    }

    // Inside a task; one reader at a time. The next item, or none once the queue is closed and empty.
    kestrel::Task<std::optional<T>> pop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!items_.empty()) {
                    T item = std::move(items_.front());
                    items_.pop_front();
                    co_return item;
                }
                if (closed_) co_return std::nullopt;
            }
            co_await wait_for_change();
        }
    }

private:
    kestrel::Task<void> wait_for_change() {
        auto init = [this](auto handler) {
            auto exec = boost::asio::get_associated_executor(handler);
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto resume = [exec, shared] { boost::asio::post(exec, [shared] { std::move (*shared)(); }); };
            std::lock_guard lock(mutex_);
            // Checked again under the lock: a push between pop()'s check and here must not be missed.
            if (!items_.empty() || closed_) {
                resume();
            } else {
                waiter_ = std::move(resume);
            }
        };
        co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(init,
                                                                                           boost::asio::use_awaitable);
    }

    std::mutex mutex_;
    std::deque<T> items_;
    bool closed_ = false;
    std::function<void()> waiter_;
};

}  // namespace talvoro::fs_watch
