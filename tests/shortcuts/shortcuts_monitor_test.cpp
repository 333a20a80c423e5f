// The five shortcut commands through the real dispatcher on the private desktop, presses sent with xdotool.
// The monitor's state is process-wide: the first test must run before anything starts the monitor.

#include "services/hotkeys/hotkey.hpp"
#include "services/hotkeys/hotkey_manager.hpp"
#include "state/time.hpp"
#include "support/monitor_fixture.hpp"
#include "x_grabber.hpp"

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace talvoro {
namespace {

using testing::XGrabber;
using namespace std::chrono_literals;
namespace hk = hotkeys;

struct Row {
    const char* name;
    hk::Modifiers mods;
    const char* code;
    const char* keys;      // for xdotool
    std::uint16_t x_mask;  // the same modifiers as X masks on this desktop
    std::uint32_t keysym;
};

constexpr std::uint16_t Shift = XCB_MOD_MASK_SHIFT, Ctrl = XCB_MOD_MASK_CONTROL, Alt = XCB_MOD_MASK_1,
                        Super = XCB_MOD_MASK_4;

// The sixteen distinct hotkeys, named as a press reports them (Super+Tab is "Cmd+Tab", the first of its rows).
const Row rows[] = {
    {"Alt+Tab", hk::alt, "Tab", "alt+Tab", Alt, XK_Tab},
    {"Cmd+Tab", hk::super, "Tab", "super+Tab", Super, XK_Tab},
    {"Alt+F4", hk::alt, "F4", "alt+F4", Alt, XK_F4},
    {"Cmd+Q", hk::super, "KeyQ", "super+q", Super, XK_q},
    {"Cmd+W", hk::super, "KeyW", "super+w", Super, XK_w},
    {"Ctrl+Alt+Del", hk::control | hk::alt, "Delete", "ctrl+alt+Delete", Ctrl | Alt, XK_Delete},
    {"Cmd+Space", hk::super, "Space", "super+space", Super, XK_space},
    {"F12", hk::none, "F12", "F12", 0, XK_F12},
    {"Ctrl+Shift+I", hk::control | hk::shift, "KeyI", "ctrl+shift+i", Ctrl | Shift, XK_i},
    {"Cmd+Option+I", hk::super | hk::alt, "KeyI", "super+alt+i", Super | Alt, XK_i},
    {"Cmd+Shift+5", hk::super | hk::shift, "Digit5", "super+shift+5", Super | Shift, XK_5},
    {"Win+G", hk::super, "KeyG", "super+g", Super, XK_g},
    {"Ctrl+Win+Left", hk::super | hk::control, "ArrowLeft", "ctrl+super+Left", Super | Ctrl, XK_Left},
    {"Ctrl+Win+Right", hk::super | hk::control, "ArrowRight", "ctrl+super+Right", Super | Ctrl, XK_Right},
    {"F3", hk::none, "F3", "F3", 0, XK_F3},
    {"Ctrl+Up", hk::control, "ArrowUp", "ctrl+Up", Ctrl, XK_Up},
};

const char* const table_names[] = {"Alt+Tab",      "Cmd+Tab",      "Win+Tab",   "Alt+F4",        "Cmd+Q",
                                   "Cmd+W",        "Ctrl+Alt+Del", "Cmd+Space", "F12",           "Ctrl+Shift+I",
                                   "Cmd+Option+I", "Cmd+Shift+5",  "Win+G",     "Ctrl+Win+Left", "Ctrl+Win+Right",
                                   "F3",           "Ctrl+Up"};

nlohmann::json names_json(std::initializer_list<const char*> skip = {}) {
    auto j = nlohmann::json::array();
    for (const char* n : table_names) {
        bool skipped = false;
        for (const char* s : skip) skipped = skipped || std::string(s) == n;
        if (!skipped) j.push_back(n);
    }
    return j;
}

void press(const std::string& keys) { ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0) << keys; }

class ShortcutsMonitorTest : public testing::MonitorFixture {
protected:
    ShortcutsMonitorTest()
        : MonitorFixture("start_shortcuts_monitoring", "stop_shortcuts_monitoring",
                         "[Shortcuts Monitor] Event monitoring stopped") {}

    nlohmann::json stats() { return call("get_shortcuts_stats").value(); }

    // Presses `row` and checks the exact pair of events it gives.
    void press_and_check(const Row& row) {
        std::size_t before = fake->events_named("shortcut-violation").size();
        press(row.keys);
        ASSERT_TRUE(fake->wait_for_events("securityViolation", before + 1, 20s));
        auto own = fake->events_named("shortcut-violation").at(before);
        auto shared = fake->events_named("securityViolation").at(before);
        auto ts = std::to_string(own.payload()["timestamp"].get<std::uint64_t>());
        std::string name = row.name;
        EXPECT_EQ(own.payload_json, "{\"timestamp\":" + ts + ",\"shortcut_name\":\"" + name +
                                        "\",\"modifiers\":[],\"key\":\"\",\"violation_type\":"
                                        "\"global_shortcut_pressed\",\"description\":\"Prohibited shortcut "
                                        "detected: " +
                                        name + "\"}");
        EXPECT_EQ(shared.payload_json,
                  "{\"blocked\":false,\"description\":\"Prohibited shortcut detected: " + name +
                      "\",\"evidence\":{\"hotkey_id\":" + std::to_string(hk::Hotkey(row.mods, row.code).id()) +
                      ",\"security_risk\":\"task_switching_attempt\",\"shortcut_name\":\"" + name +
                      "\"},\"timestamp\":" + ts + ",\"type\":\"global_shortcut_detected\"}");
        EXPECT_TRUE(out->wait_for("[Shortcuts Monitor] 🚨 VIOLATION: Shortcut detected - " + name + "\n"));
    }
};

TEST_F(ShortcutsMonitorTest, BeforeAnyStart) {
    EXPECT_EQ(call("is_shortcuts_monitoring_active").text, "false");
    EXPECT_EQ(call("get_registered_shortcuts").value(), names_json());
    EXPECT_EQ(call("get_shortcuts_stats").text,
              "{\"monitoring_active\":false,\"registered_shortcuts\":" + names_json().dump() +
                  ",\"total_detections\":0,\"violations_count\":0,"
                  "\"last_detection_time\":0}");
    EXPECT_EQ(call("stop_shortcuts_monitoring").text, "null");
    EXPECT_EQ(out->text().find("[Shortcuts Monitor]"), std::string::npos);
}

TEST_F(ShortcutsMonitorTest, RegistrationLinesNameTheRowsThatFailed) {
    XGrabber other;
    ASSERT_TRUE(other.grab(Alt, XK_F4));
    start();
    std::string expected =
        "[Shortcuts Monitor] Starting global shortcuts monitoring\n"
        "[Shortcuts Monitor] Registering 17 shortcuts:\n";
    for (const char* n : table_names) {
        if (std::string(n) == "Win+Tab") {
            expected += "  ❌ Win+Tab - Super+Tab is already registered\n";
        } else if (std::string(n) == "Alt+F4") {
            expected += "  ❌ Alt+F4 - cannot grab Alt+F4: another X client holds it\n";
        } else {
            expected += std::string("  ✅ ") + n + "\n";
        }
    }
    expected += "[Shortcuts Monitor] Successfully registered 15 shortcuts\n";
    EXPECT_NE(out->text().find(expected), std::string::npos) << out->text();
    EXPECT_EQ(call("get_registered_shortcuts").value(), names_json({"Win+Tab", "Alt+F4"}));
    EXPECT_EQ(call("is_shortcuts_monitoring_active").text, "true");
}

TEST_F(ShortcutsMonitorTest, EveryPressIsReportedOnceByItsName) {
    start();
    EXPECT_TRUE(out->wait_for("  ❌ Win+Tab - Super+Tab is already registered\n"));
    EXPECT_TRUE(out->wait_for("[Shortcuts Monitor] Successfully registered 16 shortcuts\n"));
    EXPECT_EQ(call("get_registered_shortcuts").value(), names_json({"Win+Tab"}));
    for (const char* locks : {"", "Num_Lock", "Caps_Lock"}) {
        SCOPED_TRACE(std::string("lock: ") + locks);
        if (*locks) press(locks);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            press_and_check(row);
        }
        if (*locks) press(locks);
    }
    const std::size_t presses = 3 * std::size(rows);
    // Releases are taken from the queue too, and give nothing.
    auto s = stats();
    EXPECT_EQ(s["total_detections"], presses);
    EXPECT_EQ(s["violations_count"], presses);
    EXPECT_EQ(fake->events_named("shortcut-violation").size(), presses);
    EXPECT_GE(s["last_detection_time"].get<std::uint64_t>(),
              fake->events_named("shortcut-violation").back().payload()["timestamp"].get<std::uint64_t>());
}

TEST_F(ShortcutsMonitorTest, StopReleasesEveryGrabAndKeepsTheCounters) {
    start();
    press_and_check(rows[0]);
    EXPECT_EQ(call("stop_shortcuts_monitoring").text, "null");
    EXPECT_TRUE(out->wait_for("[Shortcuts Monitor] Global shortcuts monitoring stopped\n"));
    EXPECT_TRUE(out->wait_for("[Shortcuts Monitor] Event monitoring stopped\n", 1, 15s));
    EXPECT_EQ(call("is_shortcuts_monitoring_active").text, "false");
    EXPECT_EQ(call("get_registered_shortcuts").text, "[]");
    auto now = std::uint64_t(now_unix_millis());
    auto s = stats();
    EXPECT_EQ(s["monitoring_active"], false);
    EXPECT_EQ(s["registered_shortcuts"], nlohmann::json::array());
    EXPECT_EQ(s["total_detections"], 1);
    EXPECT_EQ(s["violations_count"], 1);
    EXPECT_GE(s["last_detection_time"].get<std::uint64_t>(), now);

    XGrabber other;
    for (const auto& row : rows) {
        for (auto v : testing::lock_variants) EXPECT_TRUE(other.grab(row.x_mask | v, row.keysym)) << row.name << v;
    }
    other.ungrab_all();
    EXPECT_EQ(call("stop_shortcuts_monitoring").text, "null");
    EXPECT_EQ(out->occurrences("[Shortcuts Monitor] Global shortcuts monitoring stopped\n"), 2u);
    EXPECT_TRUE(err->text().empty()) << err->text();
}

TEST_F(ShortcutsMonitorTest, SecondStartResetsAndAPressCountsOnce) {
    start();
    press_and_check(rows[0]);
    start();
    EXPECT_TRUE(out->wait_for("[Shortcuts Monitor] Successfully registered 16 shortcuts\n", 2));
    EXPECT_EQ(stats()["total_detections"], 0);
    press_and_check(rows[7]);
    press_and_check(rows[15]);
    // Two event tasks share one queue: each press gave exactly one pair.
    EXPECT_EQ(fake->events_named("shortcut-violation").size(), 3u);
    EXPECT_EQ(fake->events_named("securityViolation").size(), 3u);
    EXPECT_EQ(stats()["total_detections"], 2);
}

TEST_F(ShortcutsMonitorTest, StartWhereNoRowRegistersChangesNothing) {
    start();
    press_and_check(rows[2]);
    call("stop_shortcuts_monitoring");
    XGrabber other;
    for (const auto& row : rows) ASSERT_TRUE(other.grab(row.x_mask, row.keysym)) << row.name;
    auto before = stats();
    auto failed_lines = out->occurrences("  ❌ ");
    auto r = call("start_shortcuts_monitoring");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Failed to register any shortcuts");
    EXPECT_EQ(out->occurrences("  ❌ ") - failed_lines, 17u);
    EXPECT_EQ(out->occurrences("[Shortcuts Monitor] Successfully registered"), 1u);
    auto after = stats();
    before.erase("last_detection_time");
    after.erase("last_detection_time");
    EXPECT_EQ(after, before);
    EXPECT_EQ(call("is_shortcuts_monitoring_active").text, "false");
    EXPECT_EQ(call("get_registered_shortcuts").text, "[]");
    other.ungrab_all();
}

TEST_F(ShortcutsMonitorTest, PressOfAHotkeyOutsideTheListIsUnknownAndCounts) {
    start();
    // Another manager of this process: its presses reach the same queue.
    hk::HotkeyManager other;
    hk::Hotkey ctrl_tab(hk::control, "Tab");
    ASSERT_TRUE(other.register_hotkey(ctrl_tab).ok());
    press("ctrl+Tab");
    ASSERT_TRUE(fake->wait_for_events("securityViolation", 1, 20s));
    std::string name = "Unknown_" + std::to_string(ctrl_tab.id());
    EXPECT_EQ(fake->events_named("shortcut-violation").at(0).payload()["shortcut_name"], name);
    auto evidence = fake->events_named("securityViolation").at(0).payload()["evidence"];
    EXPECT_EQ(evidence["shortcut_name"], name);
    EXPECT_EQ(evidence["hotkey_id"], ctrl_tab.id());
    EXPECT_TRUE(out->wait_for("[Shortcuts Monitor] 🚨 VIOLATION: Shortcut detected - " + name + "\n"));
    EXPECT_EQ(stats()["total_detections"], 1);
}

TEST_F(ShortcutsMonitorTest, EmissionFailuresAreLoggedAndCounted) {
    fake->fail_emits(true);
    start();
    press("F3");
    EXPECT_TRUE(
        err->wait_for("[Shortcuts Monitor] Failed to emit violation: delivery failed\n"
                      "[Shortcuts Monitor] Failed to emit security violation: delivery failed\n"));
    EXPECT_EQ(stats()["total_detections"], 1);
}

}  // namespace
}  // namespace talvoro
