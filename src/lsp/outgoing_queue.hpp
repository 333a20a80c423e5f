#pragma once
// An editor connection's outgoing queue: unbounded, any number of producers (the session's replies and every
// subscription to a server's output), one consumer, the task that writes to the WebSocket. Putting a message on
// it never waits; once closed it takes nothing more and the consumer stops.

#include "lsp/proxy_connection.hpp"

#include <kestrel/runtime.hpp>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace talvoro::lsp {

class OutgoingQueue : public std::enable_shared_from_this<OutgoingQueue> {
public:
    // Any thread. False once the queue is closed (the message is dropped).
    bool push(std::string message) {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            messages_.push_back(std::move(message));
            wake = std::exchange(waiter_, nullptr);
        }
        if (wake) wake();
        return true;
    }

    // Any thread. What is still queued is dropped; a waiting consumer ends.
    void close() {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            messages_.clear();
            wake = std::exchange(waiter_, nullptr);
        }
        if (wake) wake();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // A handle for the producers: puts one text message on the queue, false once the queue is closed.
    ClientSender sender() {
        return [self = shared_from_this()](std::string message) { return self->push(std::move(message)); };
    }

    // Inside the one consumer task: every message waiting (at least one), or none once the queue is closed.
    kestrel::Task<std::optional<std::deque<std::string>>> take_all() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (closed_) co_return std::nullopt;
                if (!messages_.empty()) co_return std::exchange(messages_, {});
            }
            co_await wait_for_change();
        }
    }

private:
    kestrel::Task<void> wait_for_change() {
        namespace asio = boost::asio;
        auto init = [this](auto handler) {
            auto exec = asio::get_associated_executor(handler, kestrel::Runtime::get().executor());
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto resume = [exec, shared] { asio::post(exec, [shared] { std::move (*shared)(); }); };
            std::lock_guard lock(mutex_);
            // Checked again under the lock: a push or close since take_all's check must not be missed.
            if (closed_ || !messages_.empty()) {
                resume();
            } else {
                waiter_ = std::move(resume);
            }
        };
        return asio::async_initiate<decltype(asio::use_awaitable), void()>(init, asio::use_awaitable);
    }

    mutable std::mutex mutex_;
    std::deque<std::string> messages_;
    std::function<void()> waiter_;
    bool closed_ = false;
};

}  // namespace talvoro::lsp
