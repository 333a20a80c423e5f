// The monitoring loop and the display-configuration check against a fake application: real processes,
// scripted monitor lists.
#include "commands/monitor.hpp"
#include "monitor/named_process.hpp"
#include "support/output_capture.hpp"
#include "support/stub_window.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <cmath>
#include <future>
#include <limits>

using namespace talvoro;
using talvoro::testing::call_command;
using talvoro::testing::FakeApp;

namespace {

using namespace std::chrono_literals;

kestrel::Monitor monitor(std::optional<std::string> name, int x, std::uint32_t w, std::uint32_t h, double scale = 1.0) {
    kestrel::Monitor m;
    m.name = std::move(name);
    m.position = {x, 0};
    m.size = {w, h};
    m.scale_factor = scale;
    return m;
}

// A fake whose monitor listing fails.
struct NoMonitorsApp : FakeApp {
    kestrel::Task<kestrel::Result<std::vector<kestrel::Monitor>>> available_monitors() override {
        co_return kestrel::make_error("display connection lost");
    }
};

std::vector<std::string> keys_of(const nlohmann::ordered_json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

// Starts the loop on the runtime; the future is ready when the loop has ended.
std::future<void> start_loop(kestrel::AppHandle app, std::shared_ptr<Locked<MonitoringStatus>> status,
                             std::chrono::milliseconds period) {
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    boost::asio::co_spawn(kestrel::Runtime::get().executor(), run_monitoring_loop(app, status, period),
                          [done](std::exception_ptr) { done->set_value(); });
    return f;
}

std::shared_ptr<Locked<MonitoringStatus>> active_status() {
    auto s = std::make_shared<Locked<MonitoringStatus>>();
    s->write([](MonitoringStatus& m) { m.is_active = true; });
    return s;
}

}  // namespace

TEST(MonitorDescriptionTest, BuildsBothFormsAndTheConfiguration) {
    EXPECT_EQ(
        monitor_description(monitor(std::nullopt, -1280, 1280, 1024, 1.5), true).dump(),
        R"({"name":"Unknown","position":{"x":-1280,"y":0},"scale_factor":1.5,"size":{"height":1024,"width":1280}})");
    EXPECT_EQ(monitor_description(monitor("DUMMY0", 0, 1920, 1080, std::nan("")), false).dump(),
              R"({"position":{"x":0,"y":0},"scale_factor":null,"size":{"height":1080,"width":1920}})");
    EXPECT_EQ(display_configuration({}, false).dump(),
              R"({"display_count":0,"has_multiple_monitors":false,"primary_display":null})");
    EXPECT_EQ(
        display_configuration({monitor("A", 0, 800, 600), monitor("B", 800, 800, 600)}, true).dump(),
        R"({"display_count":2,"has_multiple_monitors":true,"primary_display":{"name":"A","position":{"x":0,"y":0},)"
        R"("scale_factor":1.0,"size":{"height":600,"width":800}}})");
}

TEST(MonitoringLoopTest, ReportsProhibitedProcessesAndExtraMonitorsUntilStopped) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    const std::string vscode_name = talvoro::testing::unique_name("vscode");
    talvoro::testing::NamedProcess vscode(vscode_name);
    ASSERT_TRUE(vscode.running());
    auto status = active_status();
    talvoro::testing::StdoutCapture out;
    auto ended = start_loop(app, status, 50ms);

    ASSERT_TRUE(fake->wait_for_events("security-violations", 1, 10s));
    auto payload = nlohmann::ordered_json::parse(fake->events_named("security-violations").front().payload_json);
    EXPECT_EQ(keys_of(payload), (std::vector<std::string>{"violations", "process_count", "timestamp"}));
    int mine = 0;
    for (auto& v : payload["violations"]) {
        EXPECT_EQ(keys_of(v), (std::vector<std::string>{"process_name", "detected_at", "severity", "evidence_id"}));
        if (v["process_name"] != vscode_name) continue;
        ++mine;  // once for row "code", once for row "vscode"
        EXPECT_EQ(v["severity"], "Low");
        EXPECT_TRUE(v["evidence_id"].is_null());
        EXPECT_EQ(v["detected_at"].get<std::string>().back(), 'Z');
    }
    EXPECT_EQ(mine, 2);
    // The fake starts with one monitor: nothing about displays.
    EXPECT_TRUE(fake->events_named("display-warning").empty());

    fake->set_monitors({monitor(std::nullopt, 0, 1920, 1080), monitor("DUMMY1", 1920, 1280, 1024)});
    ASSERT_TRUE(fake->wait_for_events("display-warning", 1, 10s));
    EXPECT_EQ(fake->events_named("display-warning").front().payload_json,
              R"({"display_count":2,"has_multiple_monitors":true,"primary_display":{"name":"Unknown",)"
              R"("position":{"x":0,"y":0},"scale_factor":1.0,"size":{"height":1080,"width":1920}}})");

    // The warning may come from the first pass already (the monitors changed before its display check): wait for
    // a second pass before stopping.
    ASSERT_TRUE(fake->wait_for_events("security-violations", 2, 10s));
    status->write([](MonitoringStatus& s) { s.is_active = false; });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    out.restore();
    // Every pass logs its result, with or without violations.
    std::size_t prepared = 0;
    for (auto& l : out.lines())
        prepared += l.rfind("🔍 [DEBUG] [MONITOR] Scan result prepared: ProcessScanResult { violations: [", 0) == 0;
    EXPECT_GE(prepared, 2u);
}

TEST(MonitoringLoopTest, EndsAtOnceWhenStartedInactiveAndSurvivesAFailedListing) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    auto inactive = std::make_shared<Locked<MonitoringStatus>>();
    EXPECT_EQ(start_loop(app, inactive, 50ms).wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(fake->events().empty());

    auto failing = std::make_shared<NoMonitorsApp>();
    kestrel::AppHandle failing_app(failing);
    talvoro::testing::NamedProcess obs(talvoro::testing::unique_name("obs"));
    auto status = active_status();
    talvoro::testing::StdoutCapture quiet;
    auto ended = start_loop(failing_app, status, 20ms);
    // The listing fails on every pass; the loop goes on with the next tick.
    EXPECT_TRUE(failing->wait_for_events("security-violations", 3, 10s));
    status->write([](MonitoringStatus& s) { s.is_active = false; });
    EXPECT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(failing->events_named("display-warning").empty());
}

TEST(MonitoringLoopTest, StartCommandSetsTheFlagAndScansAtOnce) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    fake->add_window(std::make_shared<talvoro::testing::StubWindow>());
    auto state = std::make_shared<AppState>();
    app.manage(state);
    const std::string teams_name = talvoro::testing::unique_name("teams");
    talvoro::testing::NamedProcess teams(teams_name);
    const auto before = utc_now();
    talvoro::testing::StdoutCapture quiet;
    auto r = call_command(app, "start_monitoring_loop");
    ASSERT_TRUE(r && r->ok);
    EXPECT_EQ(r->text, "null");
    auto status = state->monitoring_status->get();
    EXPECT_TRUE(status.is_active);
    EXPECT_GE(status.last_update, before);
    ASSERT_TRUE(fake->wait_for_events("security-violations", 1, 10s));
    const auto first = fake->events_named("security-violations").front().payload_json;
    EXPECT_NE(first.find("\"process_name\":\"" + teams_name + "\""), std::string::npos) << first;
    // Signing out clears the flag; the loop ends at its next tick.
    state->clear_session();
}

TEST(DisplayCheckTest, AnswersTheConfigurationAndWarnsOnMoreThanOne) {
    const std::string warning =
        R"({"message":"Multiple displays detected. Please use only one monitor during the interview.",)"
        R"("severity":"medium","type":"multiple_displays"})";
    struct {
        const char* why;
        std::vector<kestrel::Monitor> monitors;
        bool fail_emits;
        bool ok;
        std::string answer;
        bool warned;
    } cases[] = {
        {"one monitor: no warning",
         {monitor("DUMMY0", 0, 1920, 1080)},
         false,
         true,
         R"({"display_count":1,"has_multiple_monitors":false,"primary_display":{"position":{"x":0,"y":0},)"
         R"("scale_factor":1.0,"size":{"height":1080,"width":1920}}})",
         false},
        {"no monitors",
         {},
         false,
         true,
         R"({"display_count":0,"has_multiple_monitors":false,"primary_display":null})",
         false},
        {"two monitors: warning, first monitor described without name",
         {monitor(std::nullopt, 1920, 1280, 1024, 2.0), monitor("DUMMY0", 0, 1920, 1080)},
         false,
         true,
         R"({"display_count":2,"has_multiple_monitors":true,"primary_display":{"position":{"x":1920,"y":0},)"
         R"("scale_factor":2.0,"size":{"height":1024,"width":1280}}})",
         true},
        {"the warning cannot be sent: its error is the answer",
         {monitor("A", 0, 800, 600), monitor("B", 800, 800, 600)},
         true,
         false,
         "delivery failed",
         false},
    };
    for (auto& c : cases) {
        auto [fake, app] = talvoro::testing::make_fake_app();
        fake->add_window(std::make_shared<talvoro::testing::StubWindow>());
        auto state = std::make_shared<AppState>();
        app.manage(state);
        fake->set_monitors(c.monitors);
        fake->fail_emits(c.fail_emits);
        auto r = call_command(app, "check_display_configuration");
        ASSERT_TRUE(r) << c.why;
        EXPECT_EQ(r->ok, c.ok) << c.why;
        EXPECT_EQ(r->text, c.answer) << c.why;
        // Written before the warning is sent, so also when sending fails.
        EXPECT_EQ(state->monitoring_status->get().monitor_count, c.monitors.size()) << c.why;
        auto warnings = fake->events_named("security-warning");
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.why;
        if (c.warned) {
            EXPECT_EQ(warnings.front().payload_json, warning) << c.why;
        }
    }

    auto failing = std::make_shared<NoMonitorsApp>();
    kestrel::AppHandle failing_app(failing);
    failing->add_window(std::make_shared<talvoro::testing::StubWindow>());
    auto state = std::make_shared<AppState>();
    failing_app.manage(state);
    auto r = call_command(failing_app, "check_display_configuration");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->text, "Failed to get monitors: display connection lost");
    EXPECT_EQ(state->monitoring_status->get().monitor_count, 1u);
}
