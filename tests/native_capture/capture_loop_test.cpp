// The capture loop over scripted screens: its period without catch-up on an injected clock, the pause after a
// failed listing, statistics, the status record, and (on the real clock) that starts never leave two loops.

#include "commands/capture_loop.hpp"
#include "state/app_state.hpp"
#include "support/output_capture.hpp"
#include "support/run_body.hpp"
#include "support/screen_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using capture::Monitor;
using capture::RgbaImage;
using testing::ScriptedScreens;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A clock that jumps to every deadline the loop sleeps until; grabs move it on by their scripted length. It
// records how long each wait was (0 when already due) and clears the flag after `stop_after` waits.
struct FakeTime {
    std::atomic<Clock::rep> ticks{Clock::duration(1h).count()};
    std::mutex mutex;
    std::vector<milliseconds> waits;
    std::shared_ptr<AppState> state;
    std::size_t stop_after = 0;

    Clock::time_point now() const { return Clock::time_point(Clock::duration(ticks.load())); }
    void advance(Clock::duration d) { ticks += d.count(); }

    loop::Clock clock() {
        loop::Clock c;
        c.now = [this] { return now(); };
        c.sleep_until = [this](Clock::time_point deadline, const loop::StopSignal&,
                               std::uint64_t) -> kestrel::Task<bool> {
            const auto t = now();
            const auto wait = deadline > t ? deadline - t : Clock::duration::zero();
            advance(wait);
            std::size_t n;
            {
                std::lock_guard lock(mutex);
                waits.push_back(std::chrono::duration_cast<milliseconds>(wait));
                n = waits.size();
            }
            if (n == stop_after) state->is_capturing->set_now(false);
            co_return false;
        };
        return c;
    }
    std::vector<milliseconds> recorded() {
        std::lock_guard lock(mutex);
        return waits;
    }
};

RgbaImage grey(const Monitor& m) { return testing::solid(m.width, m.height, {90, 90, 90}); }

struct LoopRun {
    testing::Answer started;
    std::string out;
    std::string err;
    std::vector<milliseconds> waits;
};

// Starts the loop on the fake clock and waits until it has ended by itself after `stop_after` waits.
LoopRun run_loop(const std::shared_ptr<AppState>& state, ScriptedScreens& screens, FakeTime& time) {
    testing::StdoutCapture out;
    testing::OutputCapture err(2);
    time.state = state;
    LoopRun r;
    r.started = testing::run_body(native_capture::start_native_capture_loop(state, screens, time.clock()));
    EXPECT_TRUE(r.started.ok) << r.started.text;
    EXPECT_TRUE(out.wait_for_line("[CAPTURE] Capture loop stopped", 1, 20s));
    r.out = out.text();
    r.err = err.text();
    r.waits = time.recorded();
    return r;
}

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

nlohmann::json status(const std::shared_ptr<AppState>& state) {
    return testing::run_body(native_capture::get_capture_status(state)).value();
}

TEST(CaptureLoop, SleepsTheRestOfThePeriodAndNeverCatchesUp) {
    // Grabs take 50 ms and 350 ms by turns: the short tick sleeps 150 ms, the long one is followed at once.
    auto state = std::make_shared<AppState>();
    FakeTime time;
    std::atomic<int> grabs{0};
    ScriptedScreens screens(std::vector<Monitor>{testing::monitor("A", 32, 24)}, [&](const Monitor& m) {
        time.advance(grabs++ % 2 == 0 ? 50ms : 350ms);
        return kestrel::Result<RgbaImage>(grey(m));
    });
    time.stop_after = 7;
    LoopRun r = run_loop(state, screens, time);
    // The first tick comes at once; the seventh finds the flag cleared. A schedule that caught up would not wait
    // after a short tick that follows a long one; a fixed delay would wait 200 ms every time.
    EXPECT_EQ(r.waits, (std::vector<milliseconds>{0ms, 150ms, 0ms, 150ms, 0ms, 150ms, 0ms}));
    EXPECT_EQ(grabs.load(), 6);
    EXPECT_EQ(count(r.out, "[CAPTURE] Starting automatic capture for 1 screens\n"), 1u);
}

TEST(CaptureLoop, StatisticsEveryTenSecondsWithTheFrameJustStored) {
    auto state = std::make_shared<AppState>();
    FakeTime time;
    // A noisy picture so the JPEG is tens of kilobytes, not a few hundred bytes.
    ScriptedScreens screens(std::vector<Monitor>{testing::monitor("A", 320, 240)}, [&](const Monitor& m) {
        time.advance(50ms);
        RgbaImage img = RgbaImage::filled(m.width, m.height);
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < img.pixels.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            img.pixels[i] = (i % 4 == 3) ? 255 : std::uint8_t(seed >> 24);
        }
        return kestrel::Result<RgbaImage>(std::move(img));
    });
    time.stop_after = 103;  // 20.6 s of ticks: two statistics windows
    LoopRun r = run_loop(state, screens, time);

    const std::regex line(R"(\[CAPTURE\] (\d+) frames, (\d+\.\d) fps, ~(\d+)KB/frame)");
    std::vector<std::smatch> lines;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), line); it != std::sregex_iterator(); ++it)
        lines.push_back(*it);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // Frames are stored 50 ms into each 200 ms tick: the first at or after 10 s is the 51st, at 10.05 s; the
    // count then goes on from the loop's start.
    EXPECT_EQ(lines[0][1], "51");
    EXPECT_EQ(lines[1][1], "101");
    for (const auto& l : lines) EXPECT_NEAR(std::stod(l[2]), 5.0, 0.11) << l[0];
    const std::size_t frame_bytes = state->latest_frame->get().size();
    ASSERT_GT(frame_bytes, 2048u);
    EXPECT_EQ(std::stoul(lines[1][3]), frame_bytes / 1024);  // rounded down, the frame itself, not an average
    auto s = status(state);
    EXPECT_NEAR(s["fps"].get<double>(), 5.0, 0.01);
    EXPECT_EQ(s["last_frame_size_bytes"], frame_bytes);
}

TEST(CaptureLoop, FailuresCostTicksNotTheLoop) {
    // Listing: the start's own call, then a failure, then one monitor, then two, then every grab fails.
    auto state = std::make_shared<AppState>();
    FakeTime time;
    std::atomic<int> listing{0};
    std::atomic<bool> grabs_fail{false};
    ScriptedScreens screens(
        [&]() -> kestrel::Result<std::vector<Monitor>> {
            const int n = listing++;
            if (n == 1) return kestrel::make_error("no RandR");
            if (n == 0 || n == 2) return std::vector<Monitor>{testing::monitor("A", 40, 30)};
            return std::vector<Monitor>{testing::monitor("A", 40, 30), testing::monitor("B", 24, 50)};
        },
        [&](const Monitor& m) -> kestrel::Result<RgbaImage> {
            if (grabs_fail) return kestrel::make_error("gone");
            if (m.name == "B") grabs_fail = true;  // from the next tick on
            return grey(m);
        });
    time.stop_after = 60;
    LoopRun r = run_loop(state, screens, time);

    // After the failed listing, a 1 s pause and the next tick at once.
    ASSERT_GE(r.waits.size(), 3u);
    EXPECT_EQ(r.waits[1], 1000ms);
    EXPECT_EQ(r.waits[2], 0ms);
    EXPECT_EQ(count(r.err, "[CAPTURE] Failed to enumerate monitors: no RandR\n"), 1u);
    // The monitor added later entered the frame; screen_count keeps the start's count.
    auto s = status(state);
    EXPECT_EQ(s["frame_width"], 64);
    EXPECT_EQ(s["frame_height"], 50);
    EXPECT_EQ(s["screen_count"], 1);
    // Every later tick failed: each wrote its error, no statistics, the last good frame stayed.
    EXPECT_GE(count(r.err, "[CAPTURE] Capture error: No screens could be captured\n"), 50u);
    EXPECT_EQ(count(r.out, " fps, ~"), 0u);
    auto frame = testing::decode_jpeg(state->latest_frame->get());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 64u);
}

TEST(CaptureLoop, AJobThatFaultsCostsItsTickOnly) {
    auto state = std::make_shared<AppState>();
    FakeTime time;
    std::atomic<int> grabs{0};
    ScriptedScreens screens(std::vector<Monitor>{testing::monitor("A", 20, 10)},
                            [&](const Monitor& m) -> kestrel::Result<RgbaImage> {
                                if (grabs++ == 0) throw std::runtime_error("grab crashed");
                                return grey(m);
                            });
    time.stop_after = 3;
    LoopRun r = run_loop(state, screens, time);
    EXPECT_EQ(count(r.err, "[CAPTURE] Task join error: grab crashed\n"), 1u) << r.err;
    EXPECT_EQ(grabs.load(), 2);
    EXPECT_EQ(status(state)["frame_width"], 20);
}

TEST(CaptureLoop, StartFailuresChangeNothing) {
    struct Case {
        const char* why;
        kestrel::Result<std::vector<Monitor>> list;
        const char* error;
    };
    const Case cases[] = {
        {"listing fails", kestrel::make_error("cannot open display"), "cannot open display"},
        {"no monitors", std::vector<Monitor>{}, "No monitors detected"},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<AppState>();
        state->screen_count->set_now(3);
        ScriptedScreens screens(c.list, grey);
        testing::StdoutCapture out;
        auto a = testing::run_body(native_capture::start_native_capture_loop(state, screens));
        EXPECT_FALSE(a.ok) << c.why;
        EXPECT_EQ(a.text, c.error) << c.why;
        EXPECT_FALSE(state->is_capturing->get_now()) << c.why;
        EXPECT_EQ(state->screen_count->get_now(), 3u) << c.why;
        EXPECT_EQ(out.text(), "") << c.why;
        EXPECT_EQ(screens.grabs(), 0u) << c.why;
    }
}

// On the real clock: a second start while running starts nothing, and a stop followed at once by a start (the
// web interface's clean-up and restart) leaves one loop; each start's loop grabs about five times a second.
TEST(CaptureLoopRealTime, StartsNeverLeaveTwoLoops) {
    auto state = std::make_shared<AppState>();
    EXPECT_EQ(testing::run_body(native_capture::get_capture_status(state)).text,
              R"({"is_capturing":false,"fps":0.0,"screen_count":0,"frame_width":0,"frame_height":0,)"
              R"("last_frame_size_bytes":0})");
    ScriptedScreens screens(std::vector<Monitor>{testing::monitor("A", 64, 48)}, grey);
    ScriptedScreens two(std::vector<Monitor>{testing::monitor("A", 64, 48), testing::monitor("B", 8, 8)}, grey);
    testing::StdoutCapture out;
    out.echo_when_done();
    auto grabs_per_second = [&] {
        const std::size_t before = screens.grabs();
        std::this_thread::sleep_for(2s);
        return double(screens.grabs() - before) / 2.0;
    };

    ASSERT_TRUE(testing::run_body(native_capture::start_native_capture_loop(state, screens)).ok);
    auto again = testing::run_body(native_capture::start_native_capture_loop(state, two));
    EXPECT_EQ(again.text, "true");
    EXPECT_EQ(state->screen_count->get_now(), 1u);
    EXPECT_NEAR(grabs_per_second(), 5.0, 1.0);
    EXPECT_EQ(two.grabs(), 0u);

    ASSERT_TRUE(testing::run_body(native_capture::stop_native_capture(state)).ok);
    ASSERT_TRUE(testing::run_body(native_capture::start_native_capture_loop(state, screens)).ok);
    // The first loop still ends, at its next tick, though the flag is set again.
    EXPECT_TRUE(out.wait_for_line("[CAPTURE] Capture loop stopped", 1, 1s));
    EXPECT_NEAR(grabs_per_second(), 5.0, 1.0);

    const auto stopped_at = Clock::now();
    ASSERT_TRUE(testing::run_body(native_capture::stop_native_capture(state)).ok);
    auto s = status(state);
    EXPECT_EQ(s["is_capturing"], false);
    EXPECT_EQ(s["frame_width"], 64);
    EXPECT_EQ(s["frame_height"], 48);
    EXPECT_EQ(s["screen_count"], 1);
    EXPECT_GT(s["last_frame_size_bytes"].get<std::size_t>(), 0u);
    EXPECT_TRUE(out.wait_for_line("[CAPTURE] Capture loop stopped", 2, 1s));
    EXPECT_LT(Clock::now() - stopped_at, 450ms);  // within about one period
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(out.count_lines("[CAPTURE] Capture loop stopped"), 2u);
    EXPECT_EQ(out.count_lines("[CAPTURE] Stopping native screen capture..."), 2u);
    EXPECT_EQ(out.count_lines("[CAPTURE] Starting automatic capture for 1 screens"), 2u);
}

}  // namespace
}  // namespace talvoro
