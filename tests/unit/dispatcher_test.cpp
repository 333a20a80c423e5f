// The dispatcher's table and name matching, through the real registry.
#include "lib/dispatcher.hpp"
#include "lsp/managers.hpp"
#include "lsp/websocket_proxy.hpp"
#include "state/app_state.hpp"
#include "support/fake_app.hpp"
#include "support/stub_window.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>

using namespace talvoro;
using talvoro::testing::call_command;

TEST(CommandTableTest, HoldsTheHundredAndSevenNamesInTableOrder) {
    const auto& reg = command_registry();
    ASSERT_EQ(reg.size(), 107u);
    auto names = reg.names();
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), 107u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], kCommandNames[i]);
        EXPECT_GE(names[i].size(), 12u) << names[i];
        EXPECT_LE(names[i].size(), 40u) << names[i];
    }
    EXPECT_EQ(names.front(), "create_main_window");
    EXPECT_EQ(names.back(), "get_allowed_applications");
}

TEST(CommandTableTest, MatchesOnlyExactNames) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());
    // Names the web interface calls that have no native command, and near misses of real ones.
    for (const char* name : {"start_monitoring", "cleanup_complete", "cleanup_error", "Get_Window_State",
                             "get_window_state ", " get_window_state", "get_window", "", "nope"}) {
        EXPECT_FALSE(call_command(app, name).has_value()) << "'" << name << "'";
    }
    std::string long_name(100000, 'x');
    EXPECT_FALSE(call_command(app, long_name).has_value());
}

TEST(CommandTableTest, UnbuiltCommandsDecodeTheirArgumentsFirst) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());
    // Whatever the family's state, a bad argument is refused by decoding with the same text.
    auto bad = call_command(app, "test_api_endpoint", R"({"endpoint":5})");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->ok);
    EXPECT_EQ(bad->text,
              "invalid args `endpoint` for command `test_api_endpoint`: invalid type: integer `5`, expected a string");
}

TEST(CommandTableTest, NotAvailableNamesAnswerTheirOwnText) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());
    app.manage(std::make_shared<LspManager>(app));
    app.manage(std::make_shared<GenericLspManager>());
    app.manage(std::make_shared<WebSocketProxyState>());
    fake->add_window(std::make_shared<talvoro::testing::StubWindow>());
    // One payload that every not-yet-built command decodes: each key holds what its command wants (a record
    // request carries the fields of all of them; fields it does not declare are ignored).
    const std::string payload = R"({"screenId":null,"evidenceId":"e","interviewUuid":"u","violationType":"v",)"
                                R"("language":"go","uri":"file:///a","line":1,"character":2,"content":"c",)"
                                R"("chunk":{"timestamp":1,"chunk_type":"video","data":[1,2],"size":2},)"
                                R"("evidence":{"evidence_type":"shot","timestamp":1,"data":[]},)"
                                R"("request":{"language":"go","message":"m","uri":"file:///a","line":1,)"
                                R"("character":2,"content":"c"}})";
    cmd::Registry unbuilt;
    register_not_available(unbuilt);
    for (const auto& name : unbuilt.names()) {
        auto r = call_command(app, name, payload);
        ASSERT_TRUE(r) << name;
        EXPECT_FALSE(r->ok) << name;
        EXPECT_EQ(r->text, name + " is not available in this build");
    }
}

TEST(CommandTableTest, RefusesNamesOutsideTheTableAndSecondRegistrations) {
    auto entry = [](const char* name) { return cmd::command(name, cmd::NotAvailable{name}); };
    cmd::Registry reg;
    EXPECT_THROW(reg.add(entry("get_idle_stat")), std::logic_error);
    EXPECT_THROW(reg.add(entry("Get_Idle_Stats")), std::logic_error);
    reg.add(entry("get_idle_stats"));
    try {
        reg.add(entry("get_idle_stats"));
        ADD_FAILURE() << "a second registration was taken";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "command table: `get_idle_stats` is registered twice");
    }
    EXPECT_EQ(reg.size(), 1u);
    try {
        reg.require_complete();
        ADD_FAILURE() << "a table of one entry was taken as complete";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "command table: `create_main_window` has no handler");
    }
    // The program's own table is whole.
    EXPECT_NO_THROW(command_registry().require_complete());
}

// Each matched call is a task of its own: a slow command does not hold back one that answers at once.
kestrel::Task<Reply> slow_body(std::uint32_t ms) {
    co_await kestrel::sleep_for(std::chrono::milliseconds(ms));
    co_return Reply(JsonValue(nlohmann::json(ms)));
}

TEST(CommandTableTest, CallsAnswerInTheOrderTheyFinish) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    cmd::Entry entry = cmd::command("slow_test", slow_body, cmd::arg<std::uint32_t>("ms"));
    std::mutex mutex;
    std::vector<std::string> answers;
    std::promise<void> both;
    auto start = [&](std::uint32_t ms) {
        kestrel::Invocation inv;
        inv.command = "slow_test";
        inv.raw_json = "{\"ms\":" + std::to_string(ms) + "}";
        inv.payload = nlohmann::json::parse(inv.raw_json);
        inv.app = app;
        inv.window_label = "main";
        inv.responder = kestrel::Responder("slow_test", [&](bool ok, std::string text) {
            std::lock_guard lock(mutex);
            answers.push_back((ok ? "" : "error: ") + text);
            if (answers.size() == 2) both.set_value();
        });
        kestrel::Runtime::get().spawn(entry.handler(std::move(inv)));
    };
    start(400);
    start(0);
    ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(answers, (std::vector<std::string>{"0", "400"}));
}

kestrel::Task<Reply> throwing_body() {
    throw std::runtime_error("disk on fire");
    co_return Reply(JsonValue::null());
}

TEST(CommandTableTest, ABodyThatThrowsAnswersAnInternalError) {
    cmd::Entry entry = cmd::command("throw_test", throwing_body);
    std::promise<std::pair<bool, std::string>> answer;
    kestrel::Invocation inv;
    inv.command = "throw_test";
    inv.payload = nlohmann::json::object();
    inv.responder = kestrel::Responder("throw_test", [&](bool ok, std::string text) {
        answer.set_value({ok, std::move(text)});
    });
    kestrel::Runtime::get().spawn(entry.handler(std::move(inv)));
    auto f = answer.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Worded like the framework's own internal errors.
    EXPECT_EQ(f.get(), std::make_pair(false, std::string("internal error: command throw_test failed: disk on fire")));
}
