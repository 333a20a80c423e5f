#pragma once
// The building block of a desktop monitor: one family's state record behind one lock, its start and stop, its
// background loops and the pair of events it sends for a violation. A family is then its state record, one tick
// function, its payload builders and its table of commands:
//
//   Monitor<IdleMonitorState>& idle_monitor() {
//       return family_monitor<IdleMonitorState>({"[Idle Monitor]", &IdleMonitorState::is_active, SecondStart::beside});
//   }
//   auto g = idle_monitor().start(IdleMonitorState{threshold_ms});
//   idle_monitor().spawn_loop(g, {1s}, std::move(tick), "[Idle Monitor] Monitoring stopped");
//
// The state is none until the first start and never none again: a stop only clears the active flag (and does
// what the family adds), so statistics keep reporting the counters.

#include "lib/loop.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/runtime.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvoro {

// What a start does to the loops of the starts before it.
enum class SecondStart {
    beside,   // they go on beside the new one, working on the new state while it is active
    replace,  // they end at once: only the latest start's loop runs, so a stop and a start never leave two
};

// How a monitor's loop ticks.
struct LoopTiming {
    loop::Duration period;
    loop::Pace pace = loop::Pace::fixed_rate;
    loop::Clock clock = loop::steady_clock();
};

// The security-violation payload every monitor sends beside its own event (built at run time: sorted keys).
nlohmann::json security_violation(std::string_view type, std::uint64_t timestamp, std::string_view description,
                                  nlohmann::json evidence);

// A monitor's pair of events: `event` with `own`, then securityViolation with `security`. A failure of either is
// written to standard error ("{tag} Failed to emit violation: {}", "{tag} Failed to emit security violation: {}")
// and the other is still sent.
void emit_violation(const kestrel::AppHandle& app, std::string_view tag, std::string_view event,
                    const nlohmann::ordered_json& own, const nlohmann::json& security);

template <class State>
class Monitor {
public:
    using Generation = std::uint64_t;

    struct Options {
        std::string_view tag;  // the bracketed word that begins the family's log lines, "[Idle Monitor]"
        bool State::*active;   // the state's active flag
        SecondStart second_start;
    };

    explicit Monitor(Options options) : options_(options) {}
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    const Options& options() const { return options_; }

    // Any thread. `f(std::optional<State>&)` under the monitor's lock; its result. The statistics snapshot is one
    // such call. Short reads and writes only, never an emission; a wait (a clipboard read) only on the blocking
    // pool.
    template <class F>
    decltype(auto) with_state(F&& f) {
        std::lock_guard lock(mutex_);
        const Republish republish{*this};
        return std::forward<F>(f)(state_);
    }

    // Any thread, without waiting for the lock: a state exists and its flag is set. (What the lock last left,
    // kept beside it, so a loop's check never waits behind a long hold such as a statistics read.)
    bool active() const { return active_.load(std::memory_order_acquire); }

    // Any thread. Installs `fresh`, its flag set, in place of any state (counters back to 0); `retire(State&)`
    // sees the state it replaces first, under the same lock. Under `replace`, the earlier loops are woken and end.
    // Answers the generation of this start, which its loop is spawned with.
    template <class Retire>
    Generation start(State fresh, Retire&& retire) {
        fresh.*options_.active = true;
        Generation g;
        {
            std::lock_guard lock(mutex_);
            const Republish republish{*this};
            if (state_) std::forward<Retire>(retire)(*state_);
            state_.emplace(std::move(fresh));  // the replaced state goes here, under the lock
            g = generation_.load(std::memory_order_relaxed) + 1;
            generation_.store(g, std::memory_order_release);
        }
        if (options_.second_start == SecondStart::replace) stop_->raise();
        return g;
    }
    Generation start(State fresh) {
        return start(std::move(fresh), [](State&) {});
    }

    // Any thread. When a state exists: clears its flag, runs `also(State&)` under the same lock, and wakes every
    // sleeping loop, which then ends. False, and nothing done, without a state.
    template <class Also>
    bool stop(Also&& also) {
        {
            std::lock_guard lock(mutex_);
            if (!state_) return false;
            const Republish republish{*this};
            (*state_).*options_.active = false;
            std::forward<Also>(also)(*state_);
        }
        stop_->raise();
        return true;
    }
    bool stop() {
        return stop([](State&) {});
    }

    // Any thread. Whether a loop of start `g` goes on: the state is active and, under `replace`, `g` is the
    // latest start.
    bool running(Generation g) const {
        return active() &&
               (options_.second_start == SecondStart::beside || g == generation_.load(std::memory_order_acquire));
    }

    // Any thread. `f(State&)` under the lock when a state exists and, under `replace`, `g` is the latest start;
    // false otherwise.
    template <class F>
    bool with_current(Generation g, F&& f) {
        std::lock_guard lock(mutex_);
        if (!state_ || (options_.second_start == SecondStart::replace && g != generation_.load())) return false;
        const Republish republish{*this};
        std::forward<F>(f)(*state_);
        return true;
    }

    // Any thread. Starts the loop of start `g` as a detached task: at every tick it ends unless running(g), at
    // every scheduled tick it runs `pass()`; when it ends it writes `ended_line` to standard output (nothing when
    // empty). `pass` and what it holds are released after that line.
    void spawn_loop(Generation g, LoopTiming timing, std::function<kestrel::Task<void>()> pass,
                    std::string ended_line) {
        loop::Ticker ticker(timing.period, timing.pace, stop_, std::move(timing.clock));
        std::function<bool()> running = [this, g] { return this->running(g); };
        kestrel::Runtime::get().spawn(
            loop_task(std::move(ticker), std::move(running), std::move(pass), std::move(ended_line)));
    }

    // Any thread. The family's pair of violation events, failures written with the family's tag.
    void emit_violation(const kestrel::AppHandle& app, std::string_view event, const nlohmann::ordered_json& own,
                        const nlohmann::json& security) const {
        talvoro::emit_violation(app, options_.tag, event, own, security);
    }

    // Raised by every stop (and, under `replace`, every start); for loops the family runs itself.
    std::shared_ptr<const loop::StopSignal> stop_signal() const { return stop_; }

private:
    static kestrel::Task<void> loop_task(loop::Ticker ticker, std::function<bool()> running,
                                         std::function<kestrel::Task<void>()> pass, std::string ended_line);

    // Under the lock, on the way out of every section that may change the state: what active() reads.
    struct Republish {
        Monitor& m;
        ~Republish() { m.active_.store(m.state_ && (*m.state_).*m.options_.active, std::memory_order_release); }
    };

    Options options_;
    mutable std::mutex mutex_;
    std::optional<State> state_;
    std::atomic<bool> active_{false};
    std::atomic<Generation> generation_{0};
    std::shared_ptr<loop::StopSignal> stop_ = std::make_shared<loop::StopSignal>();
};

void write_loop_ended(const std::string& line);

template <class State>
kestrel::Task<void> Monitor<State>::loop_task(loop::Ticker ticker, std::function<bool()> running,
                                              std::function<kestrel::Task<void>()> pass, std::string ended_line) {
    co_await loop::run(std::move(ticker), std::move(running), pass);
    write_loop_ended(ended_line);
}

// One family's monitor for the life of the process, made on first use with `options`. Never destroyed: its loops
// may still run while the process exits.
template <class State>
Monitor<State>& family_monitor(const typename Monitor<State>::Options& options) {
    static auto* monitor = new Monitor<State>(options);
    return *monitor;
}

}  // namespace talvoro
