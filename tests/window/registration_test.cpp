// The 19 window commands as the dispatcher runs them: registered with their parameters in declared order,
// answering for themselves instead of "not available".

#include "support/fake_desktop.hpp"
#include "support/fake_app.hpp"
#include "lib/dispatcher.hpp"
#include "services/window_monitor/window_monitor_state.hpp"
#include "state/app_state.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

using testing::call_command;

// The answer as the page sees it: the JSON text, or "error: " and the error text.
std::string call(kestrel::AppHandle app, const std::string& name, const std::string& payload) {
    auto r = call_command(app, name, payload);
    if (!r) return "not found";
    return r->ok ? r->text : "error: " + r->text;
}
using testing::FakeDesktop;

struct Case {
    const char* command;
    const char* payload;
    const char* answer;
};

TEST(WindowCommandRegistrationTest, DecodesArgumentsAndRunsTheBodies) {
    FakeDesktop d;
    d.app.manage(std::make_shared<AppState>());
    d.core->add_window("main");
    d.core->monitors = {{"DUMMY0", {0, 0}, {1920, 1080}, 1.0}};
    d.core->primary = d.core->monitors[0];
    window_monitor::reset_for_test();

    const Case cases[] = {
        {"get_window_state", "{}",
         R"({"is_fullscreen":false,"is_focused":true,"is_visible":true,"position":[0,0],"size":[1280,790]})"},
        {"enforce_fullscreen", R"({"unused":1})", "null"},
        {"handle_focus_change", "{}",
         "error: invalid args `focused` for command `handle_focus_change`: command handle_focus_change missing "
         "required key focused"},
        {"handle_focus_change", R"({"focused":true})", "null"},
        {"create_main_window", "{}", "null"},
        {"get_all_monitors", "{}",
         R"([{"id":0,"name":"DUMMY0","position":[0,0],"size":[1920,1080],"scale_factor":1.0,"is_primary":true}])"},
        {"get_window_monitor", R"({"windowLabel":"nope"})", "error: Window 'nope' not found"},
        {"move_window_to_monitor", R"({"windowLabel":"main","monitorId":4294967296,"fullscreen":false})",
         "error: invalid args `monitorId` for command `move_window_to_monitor`: invalid value: integer "
         "`4294967296`, expected u32"},
        {"move_window_to_monitor", R"({"windowLabel":"main","monitorId":1,"fullscreen":false})",
         "error: Monitor 1 not found"},
        {"lock_window_to_monitor", R"({"monitorId":0})",
         "error: invalid args `windowLabel` for command `lock_window_to_monitor`: command lock_window_to_monitor "
         "missing required key windowLabel"},
        {"unlock_window_from_monitor", R"({"windowLabel":"ghost"})", "error: Window 'ghost' not found"},
        {"span_window_across_monitors", R"({"windowLabel":"ghost","monitorIds":[]})", "error: No monitors specified"},
        {"span_window_across_monitors", R"({"windowLabel":"main","monitorIds":[0,1.5]})",
         "error: invalid args `monitorIds` for command `span_window_across_monitors`: invalid type: floating point "
         "`1.5`, expected u32"},
        {"create_window_on_monitor", R"({"windowLabel":"main","monitorId":0,"fullscreen":true})",
         "error: Window 'main' already exists"},
        {"get_all_windows", "{}", "[]"},
        {"get_active_window", "{}", "null"},
        {"is_window_monitoring_active", "{}", "false"},
        {"get_window_stats", "{}",
         R"({"monitoring_active":false,"total_windows":0,"visible_windows":0,"window_switches":0,"violations_count":0,"last_switch_time":0})"},
        {"get_allowed_applications", "{}",
         R"(["Talvoro Proctor","Talvoro","kestrel","System Preferences","Control Panel"])"},
        {"add_allowed_application", R"({"appName":5})",
         "error: invalid args `appName` for command `add_allowed_application`: invalid type: integer `5`, expected "
         "a string"},
        {"stop_window_monitoring", "{}", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        EXPECT_EQ(call(d.app, c.command, c.payload), c.answer);
    }
}

TEST(WindowCommandRegistrationTest, FocusChangeTakesStateBeforeItsArgument) {
    FakeDesktop d;  // no AppState managed
    d.core->add_window("main");
    EXPECT_EQ(call(d.app, "handle_focus_change", "{}"),
              "error: state not managed for field `state` on command `handle_focus_change`. You must call "
              "`.manage()` before using this command");
}

}  // namespace
}  // namespace talvoro
