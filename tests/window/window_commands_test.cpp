// The calling window's commands on a fake window backend: query and request orders, the first failure ending
// the command, the focus-loss count and its event, and how the main window is built.

#include "commands/window.hpp"
#include "support/fake_desktop.hpp"
#include "state/app_state.hpp"
#include "state/time.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace talvoro {
namespace {

using testing::FakeDesktop;
using testing::run_task;
using testing::text_of;
using Calls = std::vector<std::string>;

struct StateCase {
    const char* why;
    const char* failing;  // call that fails with "gone", or ""
    std::string answer;
    Calls calls;
};

TEST(GetWindowStateTest, AsksInOrderAndStopsOnlyForTheFirstThree) {
    const Calls all{"is_fullscreen", "is_focused", "is_visible", "outer_position", "outer_size"};
    const std::vector<StateCase> cases{
        {"every answer", "",
         R"({"is_fullscreen":true,"is_focused":false,"is_visible":true,"position":[-10,20],"size":[800,600]})", all},
        {"full screen unknown ends it",
         "is_fullscreen",
         "error: Failed to get fullscreen state: gone",
         {"is_fullscreen"}},
        {"focus unknown ends it",
         "is_focused",
         "error: Failed to get focus state: gone",
         {"is_fullscreen", "is_focused"}},
        {"visibility unknown ends it",
         "is_visible",
         "error: Failed to get visibility state: gone",
         {"is_fullscreen", "is_focused", "is_visible"}},
        {"position unknown is null", "outer_position",
         R"({"is_fullscreen":true,"is_focused":false,"is_visible":true,"position":null,"size":[800,600]})", all},
        {"size unknown is null", "outer_size",
         R"({"is_fullscreen":true,"is_focused":false,"is_visible":true,"position":[-10,20],"size":null})", all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FakeDesktop d;
        auto w = d.core->add_window("main");
        w->fullscreen = true;
        w->focused = false;
        w->position = {-10, 20};
        w->size = {800, 600};
        if (*c.failing) d.journal->failures[c.failing] = "gone";
        EXPECT_EQ(text_of(run_task(get_window_state(w))), c.answer);
        EXPECT_EQ(d.journal->calls(), c.calls);
    }
}

TEST(EnforceFullscreenTest, SetsInOrderAndKeepsWhatWasSetBeforeAFailure) {
    const Calls all{"set_fullscreen(true)", "set_minimizable(false)", "set_always_on_top(true)"};
    const std::vector<StateCase> cases{
        {"all set", "", "null", all},
        {"full screen refused", "set_fullscreen", "error: Failed to set fullscreen: gone", {all[0]}},
        {"minimizable refused", "set_minimizable", "error: Failed to set minimizable: gone", {all[0], all[1]}},
        {"on top refused", "set_always_on_top", "error: Failed to set always on top: gone", all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FakeDesktop d;
        auto w = d.core->add_window("main");
        if (*c.failing) d.journal->failures[c.failing] = "gone";
        EXPECT_EQ(text_of(run_task(enforce_fullscreen(w))), c.answer);
        EXPECT_EQ(d.journal->calls(), c.calls);
    }
}

TEST(EnforceFullscreenTest, SecondCallSetsTheSameAgain) {
    FakeDesktop d;
    auto w = d.core->add_window("main");
    EXPECT_EQ(text_of(run_task(enforce_fullscreen(w))), "null");
    EXPECT_EQ(text_of(run_task(enforce_fullscreen(w))), "null");
    EXPECT_EQ(d.journal->calls(), (Calls{"set_fullscreen(true)", "set_minimizable(false)", "set_always_on_top(true)",
                                         "set_fullscreen(true)", "set_minimizable(false)", "set_always_on_top(true)"}));
}

struct FocusFixture {
    FakeDesktop d;
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::shared_ptr<testing::FakeWindow> w = d.core->add_window("main");

    std::string report(bool focused) { return text_of(run_task(handle_focus_change(state, w, d.app, focused))); }
    std::uint32_t count() { return state->monitoring_status->get().focus_lost_count; }
    void sign_in() { state->session->set(InterviewSession{"uuid-1", "a@b.c", "tok", utc_now(), 90, true}); }
};

TEST(HandleFocusChangeTest, CountsEachLossAndEmitsCountWithSecondsWithoutRefocusing) {
    FocusFixture f;
    std::int64_t before = now_unix_seconds();
    EXPECT_EQ(f.report(false), "null");
    EXPECT_EQ(f.report(true), "null");  // a gain changes nothing
    EXPECT_EQ(f.report(false), "null");
    EXPECT_EQ(f.report(false), "null");
    std::int64_t after = now_unix_seconds();

    EXPECT_EQ(f.count(), 3u);
    auto events = f.d.core->events();
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].first, "focus-lost");
        auto payload = nlohmann::json::parse(events[i].second);
        EXPECT_EQ(payload["count"], i + 1);
        EXPECT_GE(payload["timestamp"].get<std::int64_t>(), before);
        EXPECT_LE(payload["timestamp"].get<std::int64_t>(), after);
        // Keys sorted: count, then timestamp.
        EXPECT_EQ(events[i].second.rfind("{\"count\":", 0), 0u) << events[i].second;
    }
    // No session: the window is never asked to take the focus.
    EXPECT_EQ(f.d.journal->calls(), (Calls{"emit focus-lost", "emit focus-lost", "emit focus-lost"}));
    auto status = f.state->monitoring_status->get();
    EXPECT_FALSE(status.is_active);
    EXPECT_EQ(status.violation_count, 0u);
}

TEST(HandleFocusChangeTest, WithASessionTakesTheFocusBackAfterTheWait) {
    FocusFixture f;
    f.sign_in();
    EXPECT_EQ(f.report(false), "null");
    EXPECT_EQ(f.d.journal->calls(), (Calls{"emit focus-lost", "set_focus"}));
    auto gap = f.d.journal->time_of("set_focus") - f.d.journal->time_of("emit focus-lost");
    EXPECT_GE(gap, std::chrono::milliseconds(100));
}

TEST(HandleFocusChangeTest, RefusedRefocusIsIgnored) {
    FocusFixture f;
    f.sign_in();
    f.d.journal->failures["set_focus"] = "gone";
    EXPECT_EQ(f.report(false), "null");
    EXPECT_EQ(f.count(), 1u);
}

TEST(HandleFocusChangeTest, FailedEmissionAnswersItsTextBeforeTheSessionCheckAndKeepsTheCount) {
    FocusFixture f;
    f.sign_in();
    f.d.journal->failures["emit"] = "event name is not valid";
    EXPECT_EQ(f.report(false), "error: event name is not valid");
    EXPECT_EQ(f.count(), 1u);
    EXPECT_EQ(f.d.journal->calls(), (Calls{"emit focus-lost"}));  // no refocus
}

TEST(HandleFocusChangeTest, CounterSaturatesInsteadOfWrapping) {
    FocusFixture f;
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    f.state->monitoring_status->write([](MonitoringStatus& m) { m.focus_lost_count = max - 1; });
    EXPECT_EQ(f.report(false), "null");
    EXPECT_EQ(f.report(false), "null");
    EXPECT_EQ(f.count(), max);
    auto events = f.d.core->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(events[0].second)["count"], max);
    EXPECT_EQ(nlohmann::json::parse(events[1].second)["count"], max);
}

TEST(CreateMainWindowTest, LeavesAnOpenMainWindowAlone) {
    FakeDesktop d;
    d.core->add_window("main");
    EXPECT_EQ(text_of(run_task(create_main_window(d.app))), "null");
    EXPECT_TRUE(d.journal->calls().empty());  // not shown, not focused, nothing built
}

TEST(CreateMainWindowTest, BuildsMainWithItsOwnPageTitleSizesAndCentred) {
    FakeDesktop d;
    d.core->add_window("other");
    EXPECT_EQ(text_of(run_task(create_main_window(d.app))), "null");
    ASSERT_EQ(d.core->created.size(), 1u);
    const auto& o = d.core->created[0];
    EXPECT_EQ(o.label, "main");
    EXPECT_EQ(o.url, "index.html");
    EXPECT_EQ(o.title, "Talvoro Proctor");
    EXPECT_EQ(o.inner_size.width, 1280);
    EXPECT_EQ(o.inner_size.height, 790);
    ASSERT_TRUE(o.min_inner_size && o.max_inner_size);
    EXPECT_EQ(o.min_inner_size->width, 800);
    EXPECT_EQ(o.min_inner_size->height, 494);
    EXPECT_EQ(o.max_inner_size->width, 1920);
    EXPECT_EQ(o.max_inner_size->height, 1080);
    EXPECT_TRUE(o.center);
    EXPECT_FALSE(o.position);
    // The framework's defaults for the rest.
    EXPECT_FALSE(o.fullscreen);
    EXPECT_TRUE(o.resizable);
    EXPECT_TRUE(o.decorations);
    EXPECT_TRUE(o.visible);
    EXPECT_FALSE(o.always_on_top);
}

TEST(CreateMainWindowTest, BuildFailureAnswersTheFrameworkTextUnprefixed) {
    FakeDesktop d;
    d.journal->failures["create_window"] = "the GUI thread has stopped";
    EXPECT_EQ(text_of(run_task(create_main_window(d.app))), "error: the GUI thread has stopped");
}

}  // namespace
}  // namespace talvoro
