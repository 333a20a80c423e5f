// The dispatcher's table and name matching, through the real registry.
#include "lib/dispatcher.hpp"
#include "state/app_state.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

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
    EXPECT_EQ(bad->text, "invalid args `endpoint` for command `test_api_endpoint`: invalid type: integer `5`, expected a string");
}

TEST(CommandTableTest, NotAvailableNamesAnswerTheirOwnText) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());
    // The LSP commands come last among the families; until they land they say so.
    auto r = call_command(app, "get_lsp_servers");
    ASSERT_TRUE(r);
    if (!r->ok && r->text.find("not available") != std::string::npos) {
        EXPECT_EQ(r->text, "get_lsp_servers is not available in this build");
    }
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
