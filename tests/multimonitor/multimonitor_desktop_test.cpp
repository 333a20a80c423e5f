// Window placement on the dummy-driver desktop with two or three monitors (also at scale 2): the monitor list
// against xrandr, and where the window manager puts the window's outer frame after each command.

#include "support/desktop_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>

namespace talvoro::desktop {
namespace {

constexpr const char* kTitle = "Talvoro Proctor";

const std::vector<XMonitor>& monitors() {
    static const std::vector<XMonitor> list = xrandr_monitors();
    return list;
}

std::string state_of(unsigned long id) { return fmt::format("{}", fmt::join(atoms(id, "_NET_WM_STATE"), " ")); }
std::string actions_of(unsigned long id) {
    return fmt::format("{}", fmt::join(atoms(id, "_NET_WM_ALLOWED_ACTIONS"), " "));
}

// Logical positions are whole numbers, so a centred corner may sit up to one logical pixel off.
bool near(long a, long b) { return std::labs(a - b) <= gdk_scale(); }

bool centred_on(const Rect& frame, const Rect& m) {
    return near(frame.x, m.x + (m.width - frame.width) / 2) && near(frame.y, m.y + (m.height - frame.height) / 2);
}

TEST(MultimonitorDesktopTest, MonitorsMatchXrandrInPhysicalPixels) {
    ASSERT_GE(monitors().size(), 2u) << sh("xrandr --listmonitors");
    auto list = nlohmann::json::parse(call("get_all_monitors"));
    ASSERT_EQ(list.size(), monitors().size()) << list.dump();
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].dump());
        const auto& m = monitors()[i];
        EXPECT_EQ(list[i]["id"], i);
        EXPECT_EQ(list[i]["name"], m.name);
        EXPECT_EQ(list[i]["position"], nlohmann::json::array({m.rect.x, m.rect.y}));
        EXPECT_EQ(list[i]["size"], nlohmann::json::array({m.rect.width, m.rect.height}));
        EXPECT_EQ(list[i]["scale_factor"], static_cast<double>(gdk_scale()));
        EXPECT_EQ(list[i]["is_primary"], m.primary);
    }
}

TEST(MultimonitorDesktopTest, MoveCentresTheFrameOnTheMonitor) {
    auto id = main_window(kTitle);
    const Rect target = monitors()[1].rect;
    EXPECT_EQ(call("move_window_to_monitor", R"({"windowLabel":"main","monitorId":1,"fullscreen":false})"), "null");
    std::optional<Rect> frame;
    EXPECT_TRUE(poll([&] { return (frame = frame_rect(id)) && centred_on(*frame, target); }))
        << to_string(frame.value_or(Rect{})) << " on " << to_string(target);
    EXPECT_GT(frame_extents(id)[2], 0) << "decorated: the frame has a title bar";
    EXPECT_EQ(call("get_window_monitor", R"({"windowLabel":"main"})"), "1");
}

TEST(MultimonitorDesktopTest, MoveFullScreenFillsTheMonitorAndMovingBackLeavesIt) {
    auto id = main_window(kTitle);
    const Rect first = monitors()[0].rect;
    EXPECT_EQ(call("move_window_to_monitor", R"({"windowLabel":"main","monitorId":0,"fullscreen":true})"), "null");
    EXPECT_TRUE(poll([&] { return client_rect(id) == first; })) << to_string(client_rect(id).value_or(Rect{}));
    EXPECT_TRUE(has_atom(id, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN")) << state_of(id);
    EXPECT_EQ(call("get_window_monitor", R"({"windowLabel":"main"})"), "0");

    const Rect second = monitors()[1].rect;
    EXPECT_EQ(call("move_window_to_monitor", R"({"windowLabel":"main","monitorId":1,"fullscreen":false})"), "null");
    std::optional<Rect> frame;
    EXPECT_TRUE(poll([&] {
        return !has_atom(id, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN") && (frame = frame_rect(id)) &&
               centred_on(*frame, second);
    })) << to_string(frame.value_or(Rect{}))
        << " " << state_of(id);
}

TEST(MultimonitorDesktopTest, LockHoldsTheMonitorFullScreenOnTopAndUnlockReleasesIt) {
    auto id = main_window(kTitle);
    const Rect target = monitors()[1].rect;
    EXPECT_EQ(call("lock_window_to_monitor", R"({"windowLabel":"main","monitorId":1})"), "null");
    EXPECT_TRUE(poll([&] { return client_rect(id) == target; })) << to_string(client_rect(id).value_or(Rect{}));
    EXPECT_TRUE(poll([&] {
        return has_atom(id, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN") &&
               has_atom(id, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    })) << state_of(id);
    // Not minimizable and not closable: the functions hint says so, and as openbox offers both whatever the
    // hint says, the window itself comes back when minimized and refuses to be closed.
    EXPECT_TRUE(poll([&] { return !mwm_allows(id, kMwmMinimize) && !mwm_allows(id, kMwmClose); }))
        << mwm_functions(id).value_or(-1);
    auto minimized = minimize_and_watch(id);
    EXPECT_GE(minimized.changes, 2) << "minimized and back";
    EXPECT_EQ(minimized.state, "Normal");
    request_close(id);
    EXPECT_FALSE(poll([&] { return !find_window(kTitle).has_value(); }, std::chrono::seconds(1)))
        << "the locked window was closed";
    EXPECT_EQ(call("get_window_monitor", R"({"windowLabel":"main"})"), "1");

    EXPECT_EQ(call("unlock_window_from_monitor", R"({"windowLabel":"main"})"), "null");
    EXPECT_TRUE(poll([&] {
        return !has_atom(id, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN") &&
               !has_atom(id, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    })) << state_of(id);
    EXPECT_TRUE(poll([&] { return mwm_allows(id, kMwmMinimize) && mwm_allows(id, kMwmClose); }))
        << mwm_functions(id).value_or(-1);
    EXPECT_TRUE(has_atom(id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MINIMIZE")) << actions_of(id);
    EXPECT_TRUE(poll([&] { return frame_extents(id)[2] > 0; })) << "decorations came back";
    // Not moved back: still on the monitor it was locked to.
    EXPECT_EQ(call("get_window_monitor", R"({"windowLabel":"main"})"), "1");
}

TEST(MultimonitorDesktopTest, SpanCoversTheBoundingBoxWithoutAFrame) {
    auto id = main_window(kTitle);
    std::vector<std::vector<int>> spans{{0, 1}};
    if (monitors().size() >= 3) spans.push_back({2, 1});
    for (const auto& ids : spans) {
        SCOPED_TRACE(fmt::format("[{}]", fmt::join(ids, ", ")));
        Rect box{1L << 40, 1L << 40, 0, 0};
        long right = -(1L << 40), bottom = -(1L << 40);
        for (int i : ids) {
            const auto& r = monitors()[i].rect;
            box.x = std::min(box.x, r.x);
            box.y = std::min(box.y, r.y);
            right = std::max(right, r.x + r.width);
            bottom = std::max(bottom, r.y + r.height);
        }
        box.width = right - box.x;
        box.height = bottom - box.y;
        EXPECT_EQ(call("span_window_across_monitors",
                       fmt::format(R"({{"windowLabel":"main","monitorIds":[{}]}})", fmt::join(ids, ","))),
                  "null");
        EXPECT_TRUE(poll([&] { return frame_rect(id) == box && frame_extents(id)[2] == 0; }))
            << to_string(frame_rect(id).value_or(Rect{})) << " want " << to_string(box);
    }
}

TEST(MultimonitorDesktopTest, CreateWindowOnMonitorFitsTheMonitorAtEveryScale) {
    auto main_id = main_window(kTitle);
    // The 1920-wide monitor: on a 1280-wide one the window manager narrows a 1280-wide client to fit its border.
    const Rect target = monitors()[0].rect;
    EXPECT_EQ(call("create_window_on_monitor", R"({"windowLabel":"second","monitorId":0,"fullscreen":false})"), "null");
    std::optional<unsigned long> second;
    ASSERT_TRUE(poll([&] { return (second = find_window(kTitle, {main_id})).has_value(); }, std::chrono::seconds(5)));
    // 1280x790 physical pixels whatever the scale, placed where the command logged it.
    std::optional<Rect> client;
    EXPECT_TRUE(poll([&] { return (client = client_rect(*second)) && client->width == 1280 && client->height == 790; }))
        << to_string(client.value_or(Rect{}));
    std::optional<Rect> frame;
    EXPECT_TRUE(poll([&] {
        return (frame = frame_rect(*second)) && near(frame->x, target.x + (target.width - 1280) / 2) &&
               near(frame->y, target.y + (target.height - 790) / 2);
    })) << to_string(frame.value_or(Rect{}));
    EXPECT_EQ(call("create_window_on_monitor", R"({"windowLabel":"second","monitorId":1,"fullscreen":false})"),
              "error: Window 'second' already exists");

    // Full screen on the second monitor: borderless and exactly the monitor.
    EXPECT_EQ(call("create_window_on_monitor", R"({"windowLabel":"third","monitorId":1,"fullscreen":true})"), "null");
    std::optional<unsigned long> third;
    ASSERT_TRUE(poll(
        [&] {
            return (third = find_window(kTitle, {main_id, *second})).has_value();
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(poll([&] { return client_rect(*third) == monitors()[1].rect; }))
        << to_string(client_rect(*third).value_or(Rect{}));
    EXPECT_TRUE(has_atom(*third, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN")) << state_of(*third);
}

}  // namespace
}  // namespace talvoro::desktop
