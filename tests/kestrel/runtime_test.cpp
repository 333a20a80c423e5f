#include "runtime_internal.hpp"

#include <kestrel/runtime.hpp>

#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs `task` on the runtime and waits (bounded) for its result.
template <class T>
T run_task(kestrel::Task<T> task) {
    std::promise<T> done;
    auto result = done.get_future();
    auto wrapper = [](kestrel::Task<T> t, std::promise<T>& p) -> kestrel::Task<void> {
        try {
            p.set_value(co_await std::move(t));
        } catch (...) {
            p.set_exception(std::current_exception());
        }
    };
    kestrel::Runtime::get().spawn(wrapper(std::move(task), done));
    if (result.wait_for(10s) != std::future_status::ready) throw std::runtime_error("task did not finish");
    return result.get();
}

// The GUI thread for these tests: a thread of its own iterating the default main context.
class GuiThread {
public:
    GuiThread() {
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            kestrel::detail::claim_gui_thread();
            id_ = std::this_thread::get_id();
            loop_ = g_main_loop_new(nullptr, FALSE);
            ready.set_value();
            g_main_loop_run(loop_);
        });
        ready.get_future().wait();
    }
    static GuiThread& get() {
        static GuiThread* gui = new GuiThread();  // runs until the test program ends
        return *gui;
    }
    std::thread::id id() const { return id_; }

private:
    std::thread thread_;
    std::thread::id id_;
    GMainLoop* loop_ = nullptr;
};

TEST(RuntimeTest, RunBlockingRunsOffTheTaskPoolAndReturns) {
    auto task = []() -> kestrel::Task<std::pair<int, bool>> {
        auto here = std::this_thread::get_id();
        auto work = [] { return std::this_thread::get_id(); };
        auto there = co_await kestrel::run_blocking(std::move(work));
        co_return std::pair<int, bool>{42, here != there};
    };
    auto [value, elsewhere] = run_task(task());
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(elsewhere);
}

TEST(RuntimeTest, ExceptionsOfBlockingWorkReachTheTask) {
    auto task = []() -> kestrel::Task<std::string> {
        auto fail = []() -> int { throw std::runtime_error("disk on fire"); };
        try {
            co_await kestrel::run_blocking(std::move(fail));
        } catch (const std::exception& e) {
            co_return e.what();
        }
        co_return "no exception";
    };
    EXPECT_EQ(run_task(task()), "disk on fire");
}

TEST(RuntimeTest, SpawnSurvivesATaskThatThrows) {
    kestrel::Runtime::get().spawn([]() -> kestrel::Task<void> {
        throw std::runtime_error("escaped");
        co_return;
    }());
    auto task = []() -> kestrel::Task<int> {
        co_await kestrel::sleep_for(5ms);
        co_return 7;
    };
    EXPECT_EQ(run_task(task()), 7);
}

TEST(RuntimeTest, RunOnGuiRunsOnTheGuiThread) {
    auto& gui = GuiThread::get();
    auto task = []() -> kestrel::Task<bool> {
        auto probe = [] { return kestrel::Runtime::on_gui_thread(); };
        co_return co_await kestrel::run_on_gui(std::move(probe));
    };
    EXPECT_TRUE(run_task(task()));
    EXPECT_FALSE(kestrel::Runtime::on_gui_thread());
    (void)gui;
}

TEST(RuntimeTest, PostGuiKeepsOrderFromManyThreads) {
    GuiThread::get();
    constexpr int per_thread = 500;
    std::vector<std::vector<int>> seen(4);
    std::atomic<int> count{0};
    std::promise<void> all;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                kestrel::Runtime::post_gui([&, t, i] {
                    seen[t].push_back(i);  // GUI thread only
                    if (++count == 4 * per_thread) all.set_value();
                });
            }
        });
    }
    for (auto& p : posters) p.join();
    ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(per_thread));
        for (int i = 0; i < per_thread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(RuntimeTest, GuiCallsNeverRunOnTheCallingWorker) {
    GuiThread::get();
    std::promise<bool> where;
    std::thread worker(
        [&] { kestrel::Runtime::post_gui([&] { where.set_value(kestrel::Runtime::on_gui_thread()); }); });
    worker.join();
    auto f = where.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(f.get());
}

TEST(RuntimeTest, CallsStartedOnTheGuiThreadAnswerThereInBurstsAndAfterPauses) {
    // A page's calls: each starts a task from the GUI thread and its answer comes back there. Pauses below and
    // well above the time the task pool stays awake after such a call; every task runs off the GUI thread and
    // every answer arrives.
    GuiThread::get();
    for (auto pause : {0us, 300us, 5000us}) {
        constexpr int calls = 40;
        std::vector<int> answers;  // GUI thread only
        std::atomic<int> off_gui{0};
        std::promise<void> done;
        std::function<void(int)> call = [&](int i) {
            kestrel::Runtime::get().spawn([](int i, std::atomic<int>& off_gui, std::vector<int>& answers,
                                             std::promise<void>& done) -> kestrel::Task<void> {
                if (!kestrel::Runtime::on_gui_thread()) ++off_gui;
                kestrel::Runtime::post_gui([i, &answers, &done] {
                    answers.push_back(i);
                    if (answers.size() == calls) done.set_value();
                });
                co_return;
            }(i, off_gui, answers, done));
        };
        std::thread driver([&] {
            for (int i = 0; i < calls; ++i) {
                std::promise<void> posted;
                kestrel::Runtime::post_gui([&, i] {
                    call(i);
                    posted.set_value();
                });
                posted.get_future().wait();
                std::this_thread::sleep_for(pause);
            }
        });
        driver.join();
        auto finished = done.get_future();
        ASSERT_EQ(finished.wait_for(10s), std::future_status::ready) << "pause " << pause.count() << " us";
        EXPECT_EQ(off_gui.load(), calls);
        std::vector<int> expected(calls);
        for (int i = 0; i < calls; ++i) expected[i] = i;
        // Without a pause, answers of tasks on different workers may cross.
        std::sort(answers.begin(), answers.end());
        EXPECT_EQ(answers, expected) << "pause " << pause.count() << " us";
    }
}

TEST(RuntimeTest, NamedLambdaCapturesLiveExactlyOnce) {
    // The shape the header asks for around GCC 12's coroutine bug: the capture is destroyed once.
    static std::atomic<int> live{0};
    struct Probe {
        Probe() { ++live; }
        Probe(const Probe&) { ++live; }
        Probe(Probe&&) noexcept { ++live; }
        ~Probe() { --live; }
    };
    auto task = []() -> kestrel::Task<int> {
        Probe p;
        auto work = [p] { return 5; };
        int r = co_await kestrel::run_blocking(std::move(work));
        co_return r + live.load();
    };
    int r = run_task(task());
    // The task's frame goes on the worker right after the result is handed over: wait for it, then no double
    // destruction may have taken the count below zero.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (live.load() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(live.load(), 0);
    EXPECT_GE(r, 6);
}

}  // namespace

TEST(RuntimeTest, IntervalTicksAtOnceThenKeepsItsScheduleAndCatchesUp) {
    using clock = std::chrono::steady_clock;
    auto body = []() -> kestrel::Task<std::vector<clock::duration>> {
        kestrel::Interval interval(1s);
        const auto t0 = clock::now();
        std::vector<clock::duration> at;
        co_await interval.tick();  // at once
        at.push_back(clock::now() - t0);
        co_await kestrel::sleep_for(2500ms);  // the ticks due at 1 s and 2 s are missed
        co_await interval.tick();
        co_await interval.tick();
        at.push_back(clock::now() - t0);
        co_await interval.tick();  // back on the schedule: 3 s
        at.push_back(clock::now() - t0);
        co_return at;
    };
    auto at = run_task(body());
    ASSERT_EQ(at.size(), 3u);
    EXPECT_LT(at[0], 500ms);
    EXPECT_LT(at[1], 3s) << "missed ticks come back to back";
    EXPECT_GE(at[2], 3s);
}
