// Window placement across monitors on a fake window backend: request orders, waits, centring and bounding-box
// arithmetic, the first failing request ending a command, and the exact "[MULTIMONITOR]" lines.

#include "commands/multimonitor.hpp"
#include "support/fake_desktop.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace talvoro {
namespace {

using kestrel::Monitor;
using testing::FakeDesktop;
using testing::run_task;
using testing::StdoutCapture;
using testing::text_of;
using Calls = std::vector<std::string>;
using Lines = std::vector<std::string>;

const Monitor kLeft{"DUMMY0", {0, 0}, {1920, 1080}, 1.0};
const Monitor kRight{"DUMMY1", {1920, 0}, {2560, 1440}, 1.0};

struct Desk : FakeDesktop {
    std::shared_ptr<testing::FakeWindow> main = core->add_window("main");
    explicit Desk(std::vector<Monitor> monitors = {kLeft, kRight}) { core->monitors = std::move(monitors); }
    void fail(const char* call, const char* text = "gone") { journal->failures[call] = text; }
};

// get_all_monitors

TEST(GetAllMonitorsTest, ListsInOrderWithNamesOrDisplayNumbersAndLogsEach) {
    Desk d({{std::nullopt, {0, 0}, {1920, 1080}, 1.0}, {"HDMI-1", {1920, -200}, {2560, 1440}, 1.5}});
    d.core->primary = d.core->monitors[1];
    StdoutCapture out;
    EXPECT_EQ(
        text_of(run_task(get_all_monitors(d.app))),
        R"([{"id":0,"name":"Display 1","position":[0,0],"size":[1920,1080],"scale_factor":1.0,"is_primary":false},)"
        R"({"id":1,"name":"HDMI-1","position":[1920,-200],"size":[2560,1440],"scale_factor":1.5,"is_primary":true}])");
    EXPECT_EQ(out.lines(), (Lines{"[MULTIMONITOR] Getting all monitors...",
                                  "[MULTIMONITOR] Monitor 0: Display 1 at (0, 0) size 1920x1080 scale 1",
                                  "[MULTIMONITOR] Monitor 1: HDMI-1 at (1920, -200) size 2560x1440 scale 1.5",
                                  "[MULTIMONITOR] Found 2 monitors"}));
}

struct PrimaryCase {
    const char* why;
    std::vector<Monitor> monitors;
    std::optional<Monitor> primary;
    std::vector<bool> expected;
};

TEST(GetAllMonitorsTest, PrimaryIsDecidedByGeometry) {
    const std::vector<PrimaryCase> cases{
        // Two missing names used to compare equal, so with no primary every nameless monitor was "primary".
        {"no names, no primary: none is primary",
         {{std::nullopt, {0, 0}, {1920, 1080}, 1}, {std::nullopt, {1920, 0}, {1280, 1024}, 1}},
         std::nullopt,
         {false, false}},
        // Names are not unique: the dummy driver and cloned outputs repeat them.
        {"a shared name marks only the monitor with the primary's geometry",
         {{"Dummy", {0, 0}, {1920, 1080}, 1}, {"Dummy", {1920, 0}, {1280, 1024}, 1}},
         Monitor{"Dummy", {1920, 0}, {1280, 1024}, 1},
         {false, true}},
        {"a nameless primary is still found",
         {{std::nullopt, {0, 0}, {1920, 1080}, 1}, {std::nullopt, {1920, 0}, {1280, 1024}, 1}},
         Monitor{std::nullopt, {0, 0}, {1920, 1080}, 1},
         {true, false}},
        {"scale takes no part", {{"A", {0, 0}, {3840, 2160}, 2}}, Monitor{"B", {0, 0}, {3840, 2160}, 1}, {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Desk d(c.monitors);
        d.core->primary = c.primary;
        StdoutCapture out;
        auto list = nlohmann::json::parse(text_of(run_task(get_all_monitors(d.app))));
        ASSERT_EQ(list.size(), c.expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]["is_primary"], c.expected[i]) << i;
    }
}

TEST(GetAllMonitorsTest, FailuresAndAnEmptyList) {
    {
        Desk d;
        d.fail("available_monitors", "no display");
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(get_all_monitors(d.app))), "error: Failed to get monitors: no display");
        EXPECT_EQ(out.lines(), (Lines{"[MULTIMONITOR] Getting all monitors..."}));
    }
    {
        Desk d;
        d.fail("primary_monitor", "no display");
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(get_all_monitors(d.app))), "error: Failed to get primary monitor: no display");
    }
    {
        Desk d(std::vector<Monitor>{});
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(get_all_monitors(d.app))), "[]");
        EXPECT_EQ(out.lines(), (Lines{"[MULTIMONITOR] Getting all monitors...", "[MULTIMONITOR] Found 0 monitors"}));
    }
}

// get_window_monitor

TEST(GetWindowMonitorTest, AnswersTheFirstMonitorWithTheSameGeometry) {
    struct Case {
        const char* why;
        std::optional<Monitor> current;
        const char* failing;
        std::string answer;
    };
    const std::vector<Case> cases{
        {"the third monitor", Monitor{"x", {1920, 0}, {2560, 1440}, 1}, "", "2"},
        {"identical geometry: the first of them", Monitor{"x", {0, 0}, {1920, 1080}, 2}, "", "0"},
        {"no current monitor", std::nullopt, "", "null"},
        {"no geometry matches", Monitor{"x", {5, 5}, {100, 100}, 1}, "", "null"},
        {"query fails", Monitor{}, "current_monitor", "error: Failed to get current monitor: gone"},
        {"list fails", kLeft, "available_monitors", "error: Failed to get monitors: gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The second monitor clones the first's geometry under another name and scale.
        Desk d({kLeft, {"CLONE", {0, 0}, {1920, 1080}, 2}, kRight});
        d.main->monitor = c.current;
        if (*c.failing) d.fail(c.failing);
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(get_window_monitor(d.app, "main"))), c.answer);
        EXPECT_TRUE(out.lines().empty());
    }
    Desk d;
    EXPECT_EQ(text_of(run_task(get_window_monitor(d.app, "ghost"))), "error: Window 'ghost' not found");
}

// move_window_to_monitor

struct MoveCase {
    const char* why;
    std::uint32_t monitor;
    bool fullscreen;
    bool window_fullscreen;
    std::optional<kestrel::PhysicalSize> outer;  // none: the size query fails
    const char* failing;
    std::string answer;
    Calls calls;
};

TEST(MoveWindowToMonitorTest, OrdersCentringAndFirstFailure) {
    const std::vector<MoveCase> cases{
        {"centre a full-screen window after leaving full screen",
         1,
         false,
         true,
         kestrel::PhysicalSize{1000, 600},
         "",
         "null",
         {"available_monitors", "is_fullscreen", "set_fullscreen(false)", "outer_size", "set_position(2700, 420)",
          "show", "set_focus"}},
        {"size unknown: centre 1280x790",
         0,
         false,
         false,
         std::nullopt,
         "",
         "null",
         {"available_monitors", "is_fullscreen", "outer_size", "set_position(320, 145)", "show", "set_focus"}},
        {"wider than the monitor: left of its edge",
         0,
         false,
         false,
         kestrel::PhysicalSize{2000, 1080},
         "",
         "null",
         {"available_monitors", "is_fullscreen", "outer_size", "set_position(-40, 0)", "show", "set_focus"}},
        {"full screen query fails: counts as windowed",
         0,
         false,
         true,
         kestrel::PhysicalSize{1280, 790},
         "is_fullscreen",
         "null",
         {"available_monitors", "is_fullscreen", "outer_size", "set_position(320, 145)", "show", "set_focus"}},
        {"full screen: corner first, then full screen",
         1,
         true,
         false,
         kestrel::PhysicalSize{1280, 790},
         "",
         "null",
         {"available_monitors", "set_position(1920, 0)", "set_fullscreen(true)", "show", "set_focus"}},
        {"unknown monitor changes nothing",
         2,
         false,
         false,
         kestrel::PhysicalSize{1280, 790},
         "",
         "error: Monitor 2 not found",
         {"available_monitors"}},
        {"list fails",
         0,
         false,
         false,
         kestrel::PhysicalSize{1280, 790},
         "available_monitors",
         "error: Failed to get monitors: gone",
         {"available_monitors"}},
        {"exit full screen refused",
         0,
         false,
         true,
         kestrel::PhysicalSize{1280, 790},
         "set_fullscreen",
         "error: Failed to exit fullscreen: gone",
         {"available_monitors", "is_fullscreen", "set_fullscreen(false)"}},
        {"set full screen refused",
         0,
         true,
         false,
         kestrel::PhysicalSize{1280, 790},
         "set_fullscreen",
         "error: Failed to set fullscreen: gone",
         {"available_monitors", "set_position(0, 0)", "set_fullscreen(true)"}},
        {"position refused",
         0,
         true,
         false,
         kestrel::PhysicalSize{1280, 790},
         "set_position",
         "error: Failed to set position: gone",
         {"available_monitors", "set_position(0, 0)"}},
        {"show refused",
         0,
         false,
         false,
         kestrel::PhysicalSize{1280, 790},
         "show",
         "error: Failed to show window: gone",
         {"available_monitors", "is_fullscreen", "outer_size", "set_position(320, 145)", "show"}},
        {"focus refused",
         0,
         false,
         false,
         kestrel::PhysicalSize{1280, 790},
         "set_focus",
         "error: Failed to focus window: gone",
         {"available_monitors", "is_fullscreen", "outer_size", "set_position(320, 145)", "show", "set_focus"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Desk d;
        d.main->fullscreen = c.window_fullscreen;
        if (c.outer)
            d.main->size = *c.outer;
        else
            d.fail("outer_size");
        if (*c.failing) d.fail(c.failing);
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(move_window_to_monitor(d.app, "main", c.monitor, c.fullscreen))), c.answer);
        EXPECT_EQ(d.journal->calls(), c.calls);
        Lines lines{fmt::format("[MULTIMONITOR] Moving window 'main' to monitor {}", c.monitor)};
        if (c.answer == "null")
            lines.push_back(fmt::format("[MULTIMONITOR] Window 'main' moved to monitor {}", c.monitor));
        EXPECT_EQ(out.lines(), lines);
    }
}

TEST(MoveWindowToMonitorTest, WaitsBeforeFullScreenAndAfterLeavingIt) {
    {
        Desk d;
        EXPECT_EQ(text_of(run_task(move_window_to_monitor(d.app, "main", 1, true))), "null");
        EXPECT_GE(d.journal->time_of("set_fullscreen(true)") - d.journal->time_of("set_position(1920, 0)"),
                  std::chrono::milliseconds(100));
    }
    {
        Desk d;
        d.main->fullscreen = true;
        EXPECT_EQ(text_of(run_task(move_window_to_monitor(d.app, "main", 0, false))), "null");
        EXPECT_GE(d.journal->time_of("outer_size") - d.journal->time_of("set_fullscreen(false)"),
                  std::chrono::milliseconds(100));
    }
}

TEST(MoveWindowToMonitorTest, UnknownWindow) {
    Desk d;
    StdoutCapture out;
    EXPECT_EQ(text_of(run_task(move_window_to_monitor(d.app, "ghost", 0, false))), "error: Window 'ghost' not found");
    EXPECT_TRUE(d.journal->calls().empty());
}

// lock and unlock

TEST(LockWindowToMonitorTest, MovesFullScreenThenLocksInOrder) {
    const Calls move{"available_monitors", "set_position(1920, 0)", "set_fullscreen(true)", "show", "set_focus"};
    auto with = [&](Calls extra) {
        Calls all = move;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    const std::vector<MoveCase> cases{
        {"locked",
         1,
         true,
         false,
         {},
         "",
         "null",
         with({"set_minimizable(false)", "set_always_on_top(true)", "set_closable(false)"})},
        {"the move's failure is the answer",
         1,
         true,
         false,
         {},
         "show",
         "error: Failed to show window: gone",
         {"available_monitors", "set_position(1920, 0)", "set_fullscreen(true)", "show"}},
        {"minimizable refused",
         1,
         true,
         false,
         {},
         "set_minimizable",
         "error: Failed to set minimizable: gone",
         with({"set_minimizable(false)"})},
        // Stays on the monitor, full screen and not minimizable: nothing is undone.
        {"on top refused",
         1,
         true,
         false,
         {},
         "set_always_on_top",
         "error: Failed to set always on top: gone",
         with({"set_minimizable(false)", "set_always_on_top(true)"})},
        {"closable refused",
         1,
         true,
         false,
         {},
         "set_closable",
         "error: Failed to set closable: gone",
         with({"set_minimizable(false)", "set_always_on_top(true)", "set_closable(false)"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Desk d;
        if (*c.failing) d.fail(c.failing);
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(lock_window_to_monitor(d.app, "main", c.monitor))), c.answer);
        EXPECT_EQ(d.journal->calls(), c.calls);
        if (c.answer == "null") {
            EXPECT_EQ(out.lines(), (Lines{"[MULTIMONITOR] Locking window 'main' to monitor 1",
                                          "[MULTIMONITOR] Moving window 'main' to monitor 1",
                                          "[MULTIMONITOR] Window 'main' moved to monitor 1",
                                          "[MULTIMONITOR] Window locked to monitor 1"}));
        }
    }
}

TEST(UnlockWindowFromMonitorTest, RestoresInOrderWithoutMoving) {
    const Calls all{"set_fullscreen(false)", "set_minimizable(true)", "set_always_on_top(false)", "set_closable(true)",
                    "set_decorations(true)"};
    struct Case {
        const char* failing;
        std::string answer;
        std::size_t done;
    };
    const std::vector<Case> cases{
        {"", "null", 5},
        {"set_fullscreen", "error: Failed to exit fullscreen: gone", 1},
        {"set_minimizable", "error: Failed to set minimizable: gone", 2},
        {"set_always_on_top", "error: Failed to unset always on top: gone", 3},
        {"set_closable", "error: Failed to set closable: gone", 4},
        {"set_decorations", "error: Failed to set decorations: gone", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        Desk d;  // never locked: every step still runs
        if (*c.failing) d.fail(c.failing);
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(unlock_window_from_monitor(d.app, "main"))), c.answer);
        EXPECT_EQ(d.journal->calls(), Calls(all.begin(), all.begin() + c.done));
        Lines lines{"[MULTIMONITOR] Unlocking window 'main'"};
        if (c.answer == "null") lines.push_back("[MULTIMONITOR] Window unlocked");
        EXPECT_EQ(out.lines(), lines);
    }
    Desk d;
    StdoutCapture out;
    EXPECT_EQ(text_of(run_task(unlock_window_from_monitor(d.app, "ghost"))), "error: Window 'ghost' not found");
}

// span_window_across_monitors

struct SpanCase {
    const char* why;
    std::string label;
    std::vector<std::uint32_t> ids;
    bool window_fullscreen;
    const char* failing;
    std::string answer;
    Calls calls;
    Lines lines;
};

TEST(SpanWindowAcrossMonitorsTest, BoundingBoxOrdersAndFailures) {
    const Calls span_both{"available_monitors", "is_fullscreen",        "set_decorations(false)",
                          "set_position(0, 0)", "set_size(4480, 1440)", "show",
                          "set_focus"};
    const std::string start = "[MULTIMONITOR] Spanning window 'main' across monitors: ";
    const std::string area = "[MULTIMONITOR] Spanning area: (0, 0) to (4480, 1440), size: 4480x1440";
    const std::vector<SpanCase> cases{
        {"both monitors",
         "main",
         {0, 1},
         false,
         "",
         "null",
         span_both,
         {start + "[0, 1]", area, "[MULTIMONITOR] Window spanned successfully across 2 monitors"}},
        {"full screen first left",
         "main",
         {0, 1},
         true,
         "",
         "null",
         {"available_monitors", "is_fullscreen", "set_fullscreen(false)", "set_decorations(false)",
          "set_position(0, 0)", "set_size(4480, 1440)", "show", "set_focus"},
         {start + "[0, 1]", area, "[MULTIMONITOR] Window spanned successfully across 2 monitors"}},
        {"duplicates count in the line, not in the box",
         "main",
         {1, 1},
         false,
         "",
         "null",
         {"available_monitors", "is_fullscreen", "set_decorations(false)", "set_position(1920, 0)",
          "set_size(2560, 1440)", "show", "set_focus"},
         {start + "[1, 1]", "[MULTIMONITOR] Spanning area: (1920, 0) to (4480, 1440), size: 2560x1440",
          "[MULTIMONITOR] Window spanned successfully across 2 monitors"}},
        {"empty list before the window lookup",
         "ghost",
         {},
         false,
         "",
         "error: No monitors specified",
         {},
         {"[MULTIMONITOR] Spanning window 'ghost' across monitors: []"}},
        {"unknown window",
         "ghost",
         {0},
         false,
         "",
         "error: Window 'ghost' not found",
         {},
         {"[MULTIMONITOR] Spanning window 'ghost' across monitors: [0]"}},
        {"an unknown monitor changes nothing",
         "main",
         {0, 5},
         false,
         "",
         "error: Monitor 5 not found",
         {"available_monitors"},
         {start + "[0, 5]"}},
        {"full screen query fails: counts as windowed",
         "main",
         {0, 1},
         true,
         "is_fullscreen",
         "null",
         span_both,
         {start + "[0, 1]", area, "[MULTIMONITOR] Window spanned successfully across 2 monitors"}},
        {"exit full screen refused",
         "main",
         {0, 1},
         true,
         "set_fullscreen",
         "error: Failed to exit fullscreen: gone",
         {"available_monitors", "is_fullscreen", "set_fullscreen(false)"},
         {start + "[0, 1]", area}},
        {"decorations refused",
         "main",
         {0, 1},
         false,
         "set_decorations",
         "error: Failed to set decorations: gone",
         Calls(span_both.begin(), span_both.begin() + 3),
         {start + "[0, 1]", area}},
        {"position refused",
         "main",
         {0, 1},
         false,
         "set_position",
         "error: Failed to set position: gone",
         Calls(span_both.begin(), span_both.begin() + 4),
         {start + "[0, 1]", area}},
        {"size refused",
         "main",
         {0, 1},
         false,
         "set_size",
         "error: Failed to set size: gone",
         Calls(span_both.begin(), span_both.begin() + 5),
         {start + "[0, 1]", area}},
        {"show refused",
         "main",
         {0, 1},
         false,
         "show",
         "error: Failed to show window: gone",
         Calls(span_both.begin(), span_both.begin() + 6),
         {start + "[0, 1]", area}},
        {"focus refused",
         "main",
         {0, 1},
         false,
         "set_focus",
         "error: Failed to focus window: gone",
         span_both,
         {start + "[0, 1]", area}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Desk d;
        d.main->fullscreen = c.window_fullscreen;
        if (*c.failing) d.fail(c.failing);
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(span_window_across_monitors(d.app, c.label, c.ids))), c.answer);
        EXPECT_EQ(d.journal->calls(), c.calls);
        EXPECT_EQ(out.lines(), c.lines);
    }
}

TEST(SpanWindowAcrossMonitorsTest, WaitsAfterLeavingFullScreen) {
    Desk d;
    d.main->fullscreen = true;
    EXPECT_EQ(text_of(run_task(span_window_across_monitors(d.app, "main", {0}))), "null");
    EXPECT_GE(d.journal->time_of("set_decorations(false)") - d.journal->time_of("set_fullscreen(false)"),
              std::chrono::milliseconds(100));
}

TEST(SpanWindowAcrossMonitorsTest, SumsDoNotOverflowAtTheEdgeOfTheDesktop) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    // The right edge lies beyond the 32-bit range; it used to wrap to a negative width.
    Desk d({{"far", {max - 100, 0}, {1000, 500}, 1}, {"near", {-500, -10}, {600, 400}, 1}});
    StdoutCapture out;
    EXPECT_EQ(text_of(run_task(span_window_across_monitors(d.app, "main", {0, 1}))), "null");
    auto lines = out.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], fmt::format("[MULTIMONITOR] Spanning area: (-500, -10) to ({}, 500), size: {}x510",
                                    std::int64_t{max} + 900, std::int64_t{max} + 1400));
    EXPECT_EQ(d.journal->calls()[3], "set_position(-500, -10)");
    EXPECT_EQ(d.journal->calls()[4], fmt::format("set_size({}, 510)", std::int64_t{max} + 1400));
}

TEST(PlacementArithmeticTest, CentringIn64BitsClampedToThePositionRange) {
    struct Case {
        const char* why;
        Monitor monitor;
        kestrel::PhysicalSize box;
        std::int32_t x, y;
    };
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const std::vector<Case> cases{
        {"the example", {"", {1920, 0}, {2560, 1440}, 1}, {1000, 600}, 2700, 420},
        {"odd difference truncates toward zero", {"", {0, 0}, {1921, 1081}, 1}, {1280, 790}, 320, 145},
        {"negative difference truncates toward zero", {"", {0, 0}, {1920, 1080}, 1}, {2001, 1081}, -40, 0},
        {"huge box", {"", {0, 0}, {100, 100}, 1}, {4000000000u, 4000000000u}, -1999999950, -1999999950},
        {"near the top of the range", {"", {max - 10, 0}, {4000000000u, 100}, 1}, {0, 100}, max, 0},
        {"near the bottom of the range", {"", {min + 10, 0}, {0, 100}, 1}, {4000000000u, 100}, min, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto p = placement::centre_on(c.monitor, c.box);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

// create_window_on_monitor

TEST(CreateWindowOnMonitorTest, CentredOrFullScreenInLogicalPixels) {
    struct Case {
        const char* why;
        Monitor monitor;
        bool fullscreen;
        const char* position_line;
        double x, y, w, h;
    };
    const std::vector<Case> cases{
        {"windowed at scale 1", kLeft, false, "[MULTIMONITOR] Window position: (320, 145), size: 1280x790", 320, 145,
         1280, 790},
        {"full screen at scale 1", kRight, true, "[MULTIMONITOR] Window position: (1920, 0), size: 2560x1440", 1920, 0,
         2560, 1440},
        // Physical pixels halve into logical ones, so the window still fits the monitor.
        {"windowed at scale 2",
         {"HiDPI", {3840, 0}, {3840, 2160}, 2},
         false,
         "[MULTIMONITOR] Window position: (5120, 685), size: 1280x790",
         2560,
         342.5,
         640,
         395},
        {"full screen at scale 2",
         {"HiDPI", {3840, 0}, {3840, 2160}, 2},
         true,
         "[MULTIMONITOR] Window position: (3840, 0), size: 3840x2160",
         1920,
         0,
         1920,
         1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Desk d({c.monitor});
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(create_window_on_monitor(d.app, "second", 0, c.fullscreen))), "null");
        EXPECT_EQ(d.journal->calls(), (Calls{"available_monitors", "create_window second", "show"}));
        EXPECT_EQ(out.lines(), (Lines{"[MULTIMONITOR] Creating window 'second' on monitor 0", c.position_line,
                                      "[MULTIMONITOR] Window 'second' created successfully on monitor 0"}));
        ASSERT_EQ(d.core->created.size(), 1u);
        const auto& o = d.core->created[0];
        EXPECT_EQ(o.label, "second");
        EXPECT_EQ(o.url, "index.html");
        EXPECT_EQ(o.title, "Talvoro Proctor");
        ASSERT_TRUE(o.position);
        EXPECT_DOUBLE_EQ(o.position->x, c.x);
        EXPECT_DOUBLE_EQ(o.position->y, c.y);
        EXPECT_DOUBLE_EQ(o.inner_size.width, c.w);
        EXPECT_DOUBLE_EQ(o.inner_size.height, c.h);
        ASSERT_TRUE(o.max_inner_size);
        EXPECT_EQ(o.max_inner_size->width, 1920);
        EXPECT_EQ(o.max_inner_size->height, 1080);
        EXPECT_FALSE(o.min_inner_size);
        EXPECT_EQ(o.fullscreen, c.fullscreen);
        EXPECT_EQ(o.decorations, !c.fullscreen);
        EXPECT_FALSE(o.center);
        EXPECT_TRUE(o.resizable);
        EXPECT_FALSE(o.always_on_top);
    }
}

TEST(CreateWindowOnMonitorTest, Failures) {
    struct Case {
        const char* why;
        std::string label;
        std::uint32_t monitor;
        const char* failing;
        std::string answer;
        Calls calls;
        bool position_logged;
    };
    const std::vector<Case> cases{
        {"label taken", "main", 0, "", "error: Window 'main' already exists", {}, false},
        {"list fails",
         "second",
         0,
         "available_monitors",
         "error: Failed to get monitors: gone",
         {"available_monitors"},
         false},
        {"unknown monitor", "second", 2, "", "error: Monitor 2 not found", {"available_monitors"}, false},
        {"build fails",
         "second",
         0,
         "create_window",
         "error: Failed to create window: gone",
         {"available_monitors", "create_window second"},
         true},
        {"show fails",
         "second",
         0,
         "show",
         "error: Failed to show window: gone",
         {"available_monitors", "create_window second", "show"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Desk d;
        if (*c.failing) d.fail(c.failing);
        StdoutCapture out;
        EXPECT_EQ(text_of(run_task(create_window_on_monitor(d.app, c.label, c.monitor, false))), c.answer);
        EXPECT_EQ(d.journal->calls(), c.calls);
        Lines lines{fmt::format("[MULTIMONITOR] Creating window '{}' on monitor {}", c.label, c.monitor)};
        if (c.position_logged) lines.push_back("[MULTIMONITOR] Window position: (320, 145), size: 1280x790");
        EXPECT_EQ(out.lines(), lines);
    }
}

}  // namespace
}  // namespace talvoro
