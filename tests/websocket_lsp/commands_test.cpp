// The four proxy commands' exact answers through the dispatcher, a failed start, and the start-up task that
// stores and announces the proxy.

#include "commands/websocket_lsp.hpp"
#include "lsp_bridge/ws_client.hpp"
#include "state/time.hpp"
#include "support/fake_app.hpp"
#include "support/output_capture.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

using nlohmann::json;
using talvoro::testing::call_command;
using talvoro::testing::OutputCapture;
using talvoro::testing::StdoutCapture;

std::string call(const kestrel::AppHandle& app, const std::string& name) {
    auto r = call_command(app, name);
    if (!r) return "(not found)";
    return (r->ok ? "" : "error: ") + r->text;
}

std::string answer(const std::string& message, const std::string& data) {
    return R"({"success":true,"message":")" + message + R"(","error":null,"data":)" + data + "}";
}

TEST(ProxyCommandsTest, AnswerTheirRecordsThroughTheDispatcher) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    auto slot = std::make_shared<WebSocketProxyState>();
    app.manage(slot);
    StdoutCapture out;

    EXPECT_EQ(call(app, "get_lsp_websocket_status"),
              answer("WebSocket proxy status retrieved", R"({"running":false})"));
    EXPECT_EQ(call(app, "stop_lsp_websocket_proxy"), answer("WebSocket proxy was not running", "null"));
    const auto before = now_unix_millis();
    auto ping = call_command(app, "ping_lsp_websocket_proxy");
    ASSERT_TRUE(ping && ping->ok);
    const auto stamp = ping->value()["data"]["timestamp"].get<std::int64_t>();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, now_unix_millis());
    EXPECT_EQ(ping->text,
              answer("Proxy is not running", R"({"healthy":false,"timestamp":)" + std::to_string(stamp) + "}"));

    auto started = call_command(app, "start_lsp_websocket_proxy");
    ASSERT_TRUE(started && started->ok);
    const auto port = started->value()["data"]["port"].get<std::uint16_t>();
    const std::string p = std::to_string(port), url = "ws://127.0.0.1:" + p + "/lsp";
    const std::string endpoint = R"({"port":)" + p + R"(,"url":")" + url + R"("})";
    EXPECT_EQ(started->text, answer("WebSocket proxy started on port " + p, endpoint));
    EXPECT_EQ(call(app, "start_lsp_websocket_proxy"), answer("WebSocket proxy already running", endpoint))
        << "no second listener";
    EXPECT_EQ(
        call(app, "get_lsp_websocket_status"),
        answer("WebSocket proxy status retrieved", R"({"port":)" + p + R"(,"running":true,"url":")" + url + R"("})"));
    EXPECT_EQ(call_command(app, "ping_lsp_websocket_proxy")->value()["message"], "Proxy is healthy");
    EXPECT_EQ(call(app, "stop_lsp_websocket_proxy"), answer("WebSocket proxy stopped successfully", "null"));
    EXPECT_EQ(call(app, "get_lsp_websocket_status"),
              answer("WebSocket proxy status retrieved", R"({"running":false})"));

    for (const std::string& line : std::vector<std::string>{
             "[WebSocket LSP Command] 🚀 === STARTING WEBSOCKET PROXY SERVER ===",
             "[WebSocket LSP Command] 🔒 Acquired proxy state lock",
             "[WebSocket LSP Command] 🔧 Creating new WebSocket proxy...",
             "[WebSocket LSP Command] ✅ Proxy created successfully on port " + p,
             "[WebSocket LSP Command] 🌐 Proxy URL: " + url, "[WebSocket LSP Command] 🎉 WebSocket proxy ready!",
             "[WebSocket LSP Command] ♻️ Proxy already running, returning existing instance",
             "[WebSocket LSP Command] ✅ Existing proxy URL: " + url,
             "[WebSocket LSP Command] Stopping WebSocket proxy server..."})
        EXPECT_GE(out.count_lines(line), 1u) << line;

    auto [bare, bare_app] = talvoro::testing::make_fake_app();
    auto unmanaged = call_command(bare_app, "get_lsp_websocket_status");
    ASSERT_TRUE(unmanaged);
    EXPECT_FALSE(unmanaged->ok);
    EXPECT_EQ(unmanaged->text, cmd::state_not_managed("proxyState", "get_lsp_websocket_status"));
}

TEST(ProxyCommandsTest, AFailedStartAnswersItsErrorAndLeavesTheSlotEmpty) {
    WebSocketProxyState slot;
    OutputCapture err(2);
    auto failing = [] {
        return ProxyStart(ProxyStartError{"Failed to bind to 127.0.0.1:0: Address already in use",
                                          "Failed to bind to 127.0.0.1:0 failed: Address already in use (code 98, "
                                          "category system)"});
    };
    auto r = websocket_lsp::start_proxy(slot, failing);
    EXPECT_EQ(lsp::to_json(r).dump(),
              R"({"success":false,"message":null,"error":"Failed to start WebSocket proxy: Failed to bind to )"
              R"(127.0.0.1:0: Address already in use","data":null})");
    EXPECT_FALSE(*slot.proxy);
    EXPECT_EQ(err.count_lines("[WebSocket LSP Command] ❌ Failed to start WebSocket proxy: Failed to bind to "
                              "127.0.0.1:0: Address already in use"),
              1u);
    EXPECT_EQ(err.occurrences("[WebSocket LSP Command] Error details: "), 1u);
}

TEST(ProxyTransportTest, TheStartUpTaskStoresTheProxyAndAnnouncesIt) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    auto slot = std::make_shared<WebSocketProxyState>();
    StdoutCapture out;
    talvoro::testing::run_task(start_websocket_transport(app, slot, std::chrono::milliseconds(0)));
    ASSERT_TRUE(*slot->proxy);
    const auto first = (*slot->proxy)->port();
    const std::string p = std::to_string(first);
    auto events = fake->events_named("lsp-transport-ready");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload_json, R"({"port":)" + p + R"(,"url":"ws://127.0.0.1:)" + p + R"(/lsp"})");
    EXPECT_EQ(out.count_lines("[App Setup] ✅ WebSocket transport ready on port " + p + " - URL: ws://127.0.0.1:" + p +
                              "/lsp"),
              1u);

    // A second one (a start command got there first) replaces the stored proxy, whose port stays open.
    talvoro::testing::run_task(start_websocket_transport(app, slot, std::chrono::milliseconds(0)));
    EXPECT_NE((*slot->proxy)->port(), first);
    EXPECT_EQ(out.count_lines("[WebSocket LSP Proxy] Dropping proxy server"), 1u);
    EXPECT_EQ(fake->events_named("lsp-transport-ready").size(), 2u);
    EXPECT_EQ(lsp::testing::handshake_status(first, "kestrel://localhost"), 101u);
}

}  // namespace
}  // namespace talvoro
