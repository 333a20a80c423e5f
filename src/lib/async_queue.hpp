#pragma once
// An unbounded queue from any thread to one awaiting task. Pushing never waits. Either side may close it:
// pushes then fail, and the reader gets what is still queued (unless the close dropped it), then none.

#include <kestrel/runtime.hpp>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace talvoro {

template <class T>
class AsyncQueue {
public:
    enum class OnClose { keep_queued, drop_queued };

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

    // Any thread. A waiting reader wakes.
    void close(OnClose what = OnClose::keep_queued) {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            if (what == OnClose::drop_queued) items_.clear();
            wake = std::exchange(waiter_, nullptr);
        }
        if (wake) wake();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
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

    // Inside a task; one reader at a time. Every item waiting (at least one), or none once closed and empty.
    kestrel::Task<std::optional<std::deque<T>>> take_all() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!items_.empty()) co_return std::exchange(items_, {});
                if (closed_) co_return std::nullopt;
            }
            co_await wait_for_change();
        }
    }

private:
    kestrel::Task<void> wait_for_change() {
        namespace asio = boost::asio;
        auto init = [this](auto handler) {
            // An awaiting coroutine's handler always carries its executor.
            auto exec = asio::get_associated_executor(handler);
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto resume = [exec, shared] { asio::post(exec, [shared] { std::move (*shared)(); }); };
            // The resumed reader may release the queue at once: resumed only after the lock is let go.
            bool ready;
            {
                std::lock_guard lock(mutex_);
                // Checked again under the lock: a push or close since the reader's check must not be missed.
                ready = !items_.empty() || closed_;
                if (!ready) waiter_ = std::move(resume);
            }
            if (ready) resume();
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(init, asio::use_awaitable);
    }

    mutable std::mutex mutex_;
    std::deque<T> items_;
    bool closed_ = false;
    std::function<void()> waiter_;
};

}  // namespace talvoro
