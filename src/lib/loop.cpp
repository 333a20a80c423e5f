#include "loop.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>

#include <utility>
#include <vector>

namespace talvoro::loop {

namespace asio = boost::asio;

// One sleeping task: ended once, by its timer or by a raise, whichever comes first. Every use of the timer is
// under `mutex`, so a raise from another thread never touches it while the sleeping task sets it up.
struct StopSignal::Sleeper {
    std::mutex mutex;
    std::optional<asio::steady_timer> timer;
    std::function<void(bool)> resume;
    bool done = false;
    bool by_stop = false;

    void finish(bool stopped) {
        std::function<void(bool)> r;
        {
            std::lock_guard lock(mutex);
            if (done) return;
            done = true;
            by_stop = stopped;
            if (stopped && timer) timer->cancel();
            r = std::move(resume);
        }
        if (r) r(stopped);
    }
};

void StopSignal::raise() {
    std::vector<std::shared_ptr<Sleeper>> woken;
    {
        std::lock_guard lock(mutex_);
        ++epoch_;
        for (auto& [id, sleeper] : sleepers_) woken.push_back(sleeper);
    }
    for (auto& sleeper : woken) sleeper->finish(true);
}

std::uint64_t StopSignal::epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}

kestrel::Task<bool> StopSignal::sleep_until(TimePoint deadline, std::uint64_t seen) const {
    auto exec = co_await asio::this_coro::executor;
    auto sleeper = std::make_shared<Sleeper>();
    std::uint64_t id = 0;
    bool raised = false;
    {
        std::lock_guard lock(mutex_);
        raised = epoch_ != seen;
        if (!raised) {
            id = next_id_++;
            sleepers_.emplace(id, sleeper);
        }
    }
    if (raised) co_return true;
    auto init = [&](auto handler) {
        // Once the task can resume it may end on another thread, taking these references and its own hold on the
        // sleeper with it: this call keeps its own and resumes the task only after the lock is let go.
        auto s = sleeper;
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto handler_exec = asio::get_associated_executor(*shared, exec);
        auto resume = [shared, handler_exec](bool stopped) {
            asio::post(handler_exec, [shared, stopped]() mutable { std::move (*shared)(stopped); });
        };
        std::optional<bool> raised_meanwhile;
        {
            std::lock_guard lock(s->mutex);
            if (s->done) {  // raised between the registration and here
                raised_meanwhile = s->by_stop;
            } else {
                s->resume = std::move(resume);
                s->timer.emplace(exec, deadline);
                s->timer->async_wait([s](const boost::system::error_code&) { s->finish(false); });
            }
        }
        if (raised_meanwhile) resume(*raised_meanwhile);
    };
    const bool stopped =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(init, asio::use_awaitable);
    {
        std::lock_guard lock(mutex_);
        sleepers_.erase(id);
    }
    co_return stopped;
}

Clock steady_clock() {
    Clock c;
    c.now = [] { return std::chrono::steady_clock::now(); };
    c.sleep_until = [](TimePoint deadline, const StopSignal& stop, std::uint64_t seen) {
        return stop.sleep_until(deadline, seen);
    };
    return c;
}

Ticker::Ticker(Duration period, Pace pace, std::shared_ptr<const StopSignal> stop, Clock clock)
    : period_(period), pace_(pace), stop_(std::move(stop)), clock_(std::move(clock)), seen_(stop_->epoch()) {}

kestrel::Task<Tick> Ticker::next() {
    if (!due_) {
        // The first tick at once; with a fixed delay, each later one a period after the pass before it ended.
        due_ = clock_.now();
        if (pace_ == Pace::fixed_delay && started_) *due_ += period_;
    }
    // Always through the clock, also when the tick is already due: a tick missed comes at once, but as a wait
    // like any other.
    const bool stopped = co_await clock_.sleep_until(*due_, *stop_, seen_);
    if (stopped) {
        seen_ = stop_->epoch();
        co_return Tick::woken;
    }
    started_ = true;
    switch (pace_) {
        case Pace::fixed_rate: *due_ += period_; break;
        case Pace::fixed_delay: due_.reset(); break;
        case Pace::no_catch_up: due_ = clock_.now() + period_; break;
    }
    co_return Tick::scheduled;
}

kestrel::Task<void> run(Ticker ticker, std::function<bool()> running, std::function<kestrel::Task<void>()> pass) {
    for (;;) {
        const Tick tick = co_await ticker.next();
        if (!running()) co_return;
        if (tick == Tick::scheduled) co_await pass();
    }
}

}  // namespace talvoro::loop
