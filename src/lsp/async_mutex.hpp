#pragma once
// A mutex for tasks: waiting for it suspends the task instead of blocking a worker thread, and waiters get it
// in the order they asked. Not re-entrant: a task that asks again for a lock it holds waits forever.

#include <kestrel/runtime.hpp>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace talvoro::lsp {

class AsyncMutex {
public:
    // Unlocks when it goes.
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* m) : mutex_(m) {}
        Guard(Guard&& o) noexcept : mutex_(std::exchange(o.mutex_, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                unlock();
                mutex_ = std::exchange(o.mutex_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }
        void unlock() {
            if (auto* m = std::exchange(mutex_, nullptr)) m->unlock();
        }
        bool owns() const { return mutex_ != nullptr; }

    private:
        AsyncMutex* mutex_ = nullptr;
    };

    // Inside a task.
    kestrel::Task<Guard> lock() {
        {
            std::lock_guard l(mutex_);
            if (!locked_) {
                locked_ = true;
                co_return Guard(this);
            }
        }
        namespace asio = boost::asio;
        auto init = [this](auto handler) {
            auto exec = asio::get_associated_executor(handler, kestrel::Runtime::get().executor());
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto resume = [shared, exec] { asio::post(exec, [shared] { std::move (*shared)(); }); };
            {
                std::lock_guard l(mutex_);
                if (locked_) {
                    waiters_.push_back(std::move(resume));
                    return;
                }
                locked_ = true;
            }
            resume();
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(init, asio::use_awaitable);
        co_return Guard(this);
    }

private:
    // The lock passes straight to the first waiter, so no later caller can overtake it.
    void unlock() {
        std::function<void()> next;
        {
            std::lock_guard l(mutex_);
            if (waiters_.empty()) {
                locked_ = false;
                return;
            }
            next = std::move(waiters_.front());
            waiters_.pop_front();
        }
        next();
    }

    std::mutex mutex_;
    bool locked_ = false;
    std::deque<std::function<void()>> waiters_;
};

// A value that tasks reach only through an AsyncMutex.
template <class T>
class AsyncLocked {
public:
    AsyncLocked() = default;
    explicit AsyncLocked(T value) : value_(std::move(value)) {}

    class Access {
    public:
        Access(AsyncMutex::Guard g, T* v) : guard_(std::move(g)), value_(v) {}
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }
        void unlock() { guard_.unlock(); }

    private:
        AsyncMutex::Guard guard_;
        T* value_;
    };

    // Inside a task.
    kestrel::Task<Access> lock() {
        auto g = co_await mutex_.lock();
        co_return Access(std::move(g), &value_);
    }

private:
    AsyncMutex mutex_;
    T value_{};
};

}  // namespace talvoro::lsp
