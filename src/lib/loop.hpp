#pragma once
// The background loop of a monitor, a capture loop or a worker: a ticker on an injectable clock, a stop signal
// that wakes a sleeping loop at once, and the loop itself, which checks whether it should go on at every tick.
//
//   auto stop = std::make_shared<loop::StopSignal>();
//   loop::Ticker ticker(500ms, loop::Pace::fixed_rate, stop);
//   co_await loop::run(std::move(ticker), [&] { return still_wanted(); }, [&]() -> kestrel::Task<void> { ... });
//
// Nothing here decides when a loop is over: its `running` predicate does, read at every tick. The stop signal only
// makes a sleeping loop read it now instead of at its next tick.

#include <kestrel/runtime.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace talvoro::loop {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class StopSignal;

// Where a ticker's time comes from. Tests inject one that jumps from deadline to deadline.
struct Clock {
    std::function<TimePoint()> now;
    // Inside a task. Completes at `deadline`, or sooner when `stop` is raised after its epoch `seen`; true when
    // the stop signal ended it.
    std::function<kestrel::Task<bool>(TimePoint deadline, const StopSignal& stop, std::uint64_t seen)> sleep_until;
};

// The steady clock and the runtime's timers.
Clock steady_clock();

// Wakes every loop sleeping on it. Raising it again and again is fine: each raise is one wake-up, and a loop that
// was not asleep notices the raise at its next wait and does not sleep then.
class StopSignal {
public:
    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Any thread.
    void raise();
    // Any thread. How many times it was raised.
    std::uint64_t epoch() const;

    // Inside a task. Sleeps on the runtime's timer until `deadline` or until a raise after epoch `seen`; true when
    // woken by a raise. Used by steady_clock().
    kestrel::Task<bool> sleep_until(TimePoint deadline, std::uint64_t seen) const;

private:
    struct Sleeper;
    mutable std::mutex mutex_;
    std::uint64_t epoch_ = 0;
    mutable std::uint64_t next_id_ = 0;
    mutable std::map<std::uint64_t, std::shared_ptr<Sleeper>> sleepers_;
};

enum class Pace {
    fixed_rate,   // ticks keep to the schedule counted from the first; ticks missed while a pass ran late come back
                  // to back
    fixed_delay,  // the next tick comes one period after the previous tick's pass has ended
    no_catch_up,  // the next tick comes one period after the previous tick began, or at once when its pass took
                  // longer: a late pass costs ticks instead of bringing them back to back
};

enum class Tick {
    scheduled,  // the schedule's tick: time for a pass
    woken,      // the stop signal cut the wait short: check whether to go on, no pass is due
};

class Ticker {
public:
    Ticker(Duration period, Pace pace, std::shared_ptr<const StopSignal> stop, Clock clock = steady_clock());

    // Inside a task. The first tick comes at once, the others as `pace` says. A raise of the stop signal since the
    // previous tick ends the wait at once with Tick::woken, and the scheduled tick is still due afterwards.
    kestrel::Task<Tick> next();

    Duration period() const { return period_; }

private:
    Duration period_;
    Pace pace_;
    std::shared_ptr<const StopSignal> stop_;
    Clock clock_;
    std::uint64_t seen_;
    std::optional<TimePoint> due_;
    bool started_ = false;
};

// Inside a task. At every tick, first `running()`: false ends the loop. At every scheduled tick, then one `pass()`.
// A stop therefore ends the loop within one tick, and a sleeping loop at once.
kestrel::Task<void> run(Ticker ticker, std::function<bool()> running, std::function<kestrel::Task<void>()> pass);

}  // namespace talvoro::loop
