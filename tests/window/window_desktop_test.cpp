// The calling window's commands on the private desktop with openbox: what the window manager ends up showing.

#include "support/desktop_support.hpp"
#include "state/app_state.hpp"
#include "state/time.hpp"

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <mutex>
#include <thread>

namespace talvoro::desktop {
namespace {

constexpr const char* kTitle = "Talvoro Proctor";

TEST(WindowDesktopTest, WindowStateMatchesTheServer) {
    auto id = main_window(kTitle);
    std::optional<Rect> frame;
    ASSERT_TRUE(poll([&] { return (frame = frame_rect(id)) && frame_extents(id)[2] > 0; }))
        << "no frame from the window manager";
    auto state = nlohmann::json::parse(call("get_window_state"));
    EXPECT_EQ(state["is_fullscreen"], false);
    EXPECT_EQ(state["is_visible"], true);
    EXPECT_EQ(state["position"], nlohmann::json::array({frame->x, frame->y})) << to_string(*frame);
    EXPECT_EQ(state["size"], nlohmann::json::array({frame->width, frame->height})) << to_string(*frame);
}

TEST(WindowDesktopTest, CreateMainWindowLeavesTheOpenOneAlone) {
    auto id = main_window(kTitle);
    EXPECT_EQ(call("create_main_window"), "null");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a second window would have shown by now
    EXPECT_EQ(find_windows(kTitle), std::vector<unsigned long>{id});
}

TEST(WindowDesktopTest, FocusLossesAreCountedInSecondsAndTheFocusComesBackWithASession) {
    auto id = main_window(kTitle);
    std::mutex mutex;
    std::vector<nlohmann::json> events;
    auto listener = app().core().listen("focus-lost", [&](const std::string& payload) {
        std::lock_guard lock(mutex);
        events.push_back(nlohmann::json::parse(payload));
    });
    auto received = [&] {
        std::lock_guard lock(mutex);
        return events.size();
    };

    auto before = now_unix_seconds();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call("handle_focus_change", R"({"focused":false})"), "null");
    ASSERT_TRUE(poll([&] { return received() == 3; }));
    auto after = now_unix_seconds();
    for (std::size_t i = 0; i < 3; ++i) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(events[i]["count"], i + 1);
        EXPECT_GE(events[i]["timestamp"].get<std::int64_t>(), before);
        EXPECT_LE(events[i]["timestamp"].get<std::int64_t>(), after);
    }

    // Another client takes the focus; with a session the report takes it back.
    std::string thief_pid = sh("xmessage -title focus-thief 'focus thief' >/dev/null 2>&1 & echo -n $!");
    std::optional<unsigned long> thief;
    ASSERT_TRUE(poll([&] { return (thief = find_window("focus-thief")).has_value(); }, std::chrono::seconds(5)));
    sh(fmt::format("xdotool windowactivate {} 2>/dev/null", *thief));
    ASSERT_TRUE(poll([&] { return active_window() == thief; })) << "the other window never got the focus";

    app().state<AppState>()->session->set(InterviewSession{"uuid-1", "a@b.c", "tok", utc_now(), 90, true});
    EXPECT_EQ(call("handle_focus_change", R"({"focused":false})"), "null");
    EXPECT_TRUE(poll([&] { return active_window() == id; })) << "the window did not take the focus back";
    app().state<AppState>()->session->set(std::nullopt);

    sh("kill " + thief_pid + " 2>/dev/null");
    app().core().unlisten(listener);
    EXPECT_EQ(app().state<AppState>()->monitoring_status->get().focus_lost_count, 4u);
}

// Last: it leaves the window full screen and on top.
TEST(WindowDesktopTest, EnforceFullscreenReachesTheWindowManager) {
    auto id = main_window(kTitle);
    EXPECT_EQ(call("enforce_fullscreen"), "null");
    EXPECT_TRUE(poll([&] {
        return has_atom(id, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN") &&
               has_atom(id, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    })) << fmt::format("{}", fmt::join(atoms(id, "_NET_WM_STATE"), " "));
    // Not minimizable: the functions hint says so, and since openbox still offers minimize whatever the hint
    // says, the window comes back when minimized.
    EXPECT_TRUE(poll([&] { return !mwm_allows(id, kMwmMinimize); })) << mwm_functions(id).value_or(-1);
    auto minimized = minimize_and_watch(id);
    EXPECT_GE(minimized.changes, 2) << "minimized and back";
    EXPECT_EQ(minimized.state, "Normal");
    EXPECT_TRUE(mwm_allows(id, kMwmClose)) << "closing is not touched";
    EXPECT_TRUE(poll([&] { return nlohmann::json::parse(call("get_window_state"))["is_fullscreen"] == true; }));
    // The whole screen, no frame.
    EXPECT_TRUE(poll([&] {
        return client_rect(id) == Rect{0, 0, 1920, 1080};
    })) << to_string(client_rect(id).value_or(Rect{}));
    EXPECT_EQ(call("enforce_fullscreen"), "null");
}

}  // namespace
}  // namespace talvoro::desktop
