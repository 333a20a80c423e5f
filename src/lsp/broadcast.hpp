#pragma once
// A broadcast channel of fixed room: every receiver has its own read position and sees only what was sent
// after it subscribed; one that falls more than the room behind learns that it lagged. The channel closes
// when the last sender goes; receivers still get what was sent before.

#include <kestrel/runtime.hpp>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace talvoro::lsp {

namespace detail {

template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t room) : room(room) {}
    std::mutex mutex;
    const std::size_t room;
    struct Slot {
        std::optional<T> value;
        std::size_t unread;  // receivers that have yet to take it; at 0 the value is dropped
    };
    std::deque<Slot> ring;
    std::uint64_t first = 0;  // sequence number of ring.front()
    std::size_t senders = 0;
    std::size_t receivers = 0;
    std::vector<std::function<void()>> waiters;

    // With the mutex held; the caller runs what it gives after unlocking.
    std::vector<std::function<void()>> take_waiters() { return std::exchange(waiters, {}); }
    std::uint64_t end() const { return first + ring.size(); }
    // With the mutex held: one receiver is done with slot `seq`.
    void done_with(std::uint64_t seq) {
        Slot& slot = ring[static_cast<std::size_t>(seq - first)];
        if (--slot.unread == 0) slot.value.reset();
        while (!ring.empty() && ring.front().unread == 0) {
            ring.pop_front();
            ++first;
        }
    }
};

}  // namespace detail

template <class T>
class BroadcastReceiver {
public:
    enum class Status { Value, Closed, Lagged };
    struct Received {
        Status status;
        std::optional<T> value;
    };

    BroadcastReceiver(BroadcastReceiver&& o) noexcept : state_(std::move(o.state_)), next_(o.next_) {}
    BroadcastReceiver& operator=(BroadcastReceiver&&) = delete;
    ~BroadcastReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->receivers;
        for (auto seq = std::max(next_, state_->first), end = state_->end(); seq < end; ++seq) state_->done_with(seq);
    }

    // Inside a task; one waiting call at a time.
    kestrel::Task<Received> recv() {
        for (;;) {
            {
                std::lock_guard lock(state_->mutex);
                if (next_ < state_->first) co_return Received{Status::Lagged, std::nullopt};
                if (next_ < state_->end()) {
                    auto& slot = state_->ring[static_cast<std::size_t>(next_ - state_->first)];
                    std::optional<T> v = slot.unread == 1 ? std::move(slot.value) : slot.value;
                    state_->done_with(next_++);
                    co_return Received{Status::Value, std::move(v)};
                }
                if (state_->senders == 0) co_return Received{Status::Closed, std::nullopt};
            }
            co_await wait_for_change();
        }
    }

private:
    template <class>
    friend class BroadcastSender;
    BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> s, std::uint64_t next)
        : state_(std::move(s)), next_(next) {}

    kestrel::Task<void> wait_for_change() {
        namespace asio = boost::asio;
        auto init = [this](auto handler) {
            auto exec = asio::get_associated_executor(handler, kestrel::Runtime::get().executor());
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto resume = [exec, shared] { asio::post(exec, [shared] { std::move (*shared)(); }); };
            // The resumed task may release this receiver, and with it the state, at once: resumed only after the
            // lock is let go.
            bool ready;
            {
                std::lock_guard lock(state_->mutex);
                // Checked again under the lock: a send between recv()'s check and here must not be missed.
                ready = next_ < state_->end() || state_->senders == 0;
                if (!ready) state_->waiters.push_back(std::move(resume));
            }
            if (ready) resume();
        };
        return asio::async_initiate<decltype(asio::use_awaitable), void()>(init, asio::use_awaitable);
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_;
};

template <class T>
class BroadcastSender {
public:
    explicit BroadcastSender(std::size_t room) : state_(std::make_shared<detail::BroadcastState<T>>(room)) {
        state_->senders = 1;
    }
    BroadcastSender(const BroadcastSender& o) : state_(o.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    BroadcastSender& operator=(const BroadcastSender&) = delete;
    ~BroadcastSender() {
        std::vector<std::function<void()>> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) wake = state_->take_waiters();
        }
        for (auto& w : wake) w();
    }

    // Any thread. False when there is no receiver (the value is dropped).
    bool send(T value) {
        std::vector<std::function<void()>> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receivers == 0) return false;
            state_->ring.push_back({std::move(value), state_->receivers});
            if (state_->ring.size() > state_->room) {
                state_->ring.pop_front();
                ++state_->first;
            }
            wake = state_->take_waiters();
        }
        for (auto& w : wake) w();
        return true;
    }

    // Any thread. A receiver of what is sent from now on.
    BroadcastReceiver<T> subscribe() {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        return BroadcastReceiver<T>(state_, state_->end());
    }

    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

}  // namespace talvoro::lsp
