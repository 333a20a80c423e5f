// The proxy's listening side and its stop, and clangd end to end through the WebSocket as the page uses it.

#include "commands/websocket_lsp.hpp"
#include "fake_servers.hpp"
#include "support/output_capture.hpp"
#include "ws_client.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace talvoro::lsp {
namespace {

using namespace testing;
using nlohmann::json;
using talvoro::testing::StdoutCapture;

// Both tests start a proxy on a port it reports, connect WebSocket clients to it, and send
// start_server before anything else for a language. One goes through the start and stop commands
// with scripted servers and follows process ids, printed lines and ports across a stop and a
// restart. The other holds the proxy directly and runs the real clangd, passing the workspace from
// the start reply into initialize and the opened document. Replies are found by searching the
// received text, so ids and marker words must be distinctive.
const std::string P = "[WebSocket LSP Proxy] ";

// A process that has ended but has not been waited for keeps its /proc entry and still counts as
// present, so passing means that the server was reaped as well as ended.
bool process_gone(pid_t pid) {
    std::error_code ec;
    return !std::filesystem::exists("/proc/" + std::to_string(pid), ec);
}

std::uint16_t started_port(const LspCommandResponse& r) { return r.data.value().at("port").get<std::uint16_t>(); }

TEST(ProxyServerTest, StopEndsTheServersAndTheListenerKeepsItsPortForThePage) {
    FakeServers fake;
    // The names are the programs that the launch table gives for ruby and php, and the language
    // keys sent below lead to these scripts.
    fake.script("solargraph", json::object());
    fake.script("intelephense", json::object());
    WebSocketProxyState slot;
    StdoutCapture out;
    auto start = [] { return start_websocket_lsp_proxy(); };
    auto first = websocket_lsp::start_proxy(slot, start);
    ASSERT_TRUE(first.success) << first.error.value_or("");
    const std::uint16_t port = started_port(first);
    EXPECT_EQ(out.count_lines(P + "Started on port " + std::to_string(port)), 1u);

    std::vector<pid_t> pids;
    {
        WsClient client(port, std::nullopt, "/any/path?x=1");
        ASSERT_TRUE(out.wait_for(P + "New connection from 127.0.0.1:"));
        // Two servers run at once, so the stop must go through all of them. Waiting for the reply
        // first matters: only then is the language expected among the connections, and the result
        // of find() is used without a check.
        for (const char* language : {"ruby", "php"}) {
            client.send(json{{"method", "start_server"}, {"id", language}, {"language", language}}.dump());
            ASSERT_TRUE(client.wait_for(std::string("\"id\":\"") + language + "\""));
            pids.push_back((*slot.proxy)->connections()->find(language)->pid());
        }
        // The client is still connected here, so the stop has to end servers that are in use.
        auto stopped = websocket_lsp::stop_proxy(slot);
        // The whole text is compared, which fixes the key order and requires error and data to be
        // present as null.
        EXPECT_EQ(to_json(stopped).dump(),
                  R"({"success":true,"message":"WebSocket proxy stopped successfully","error":null,"data":null})");
    }
    EXPECT_EQ(out.count_lines(P + "Stopping ruby server"), 1u);
    EXPECT_EQ(out.count_lines(P + "Stopping php server"), 1u);
    EXPECT_EQ(out.count_lines(P + "Dropping proxy server"), 1u);
    // Polled for up to five seconds, since a process may leave /proc a little after the stop
    // returns.
    for (pid_t pid : pids) EXPECT_TRUE(eventually([&] { return process_gone(pid); }, 5s)) << pid;
    // Status 101 is the HTTP answer that switches a connection to WebSocket.
    EXPECT_EQ(handshake_status(port, std::nullopt), 101u) << "the released proxy's listener still accepts";

    auto second = websocket_lsp::start_proxy(slot, start);
    EXPECT_EQ(second.message, "WebSocket proxy started on port " + std::to_string(started_port(second)));
    // The first listener still holds its port, so the same slot must give a proxy on another one.
    EXPECT_NE(started_port(second), port);
    (void)websocket_lsp::stop_proxy(slot);
}

// What the page sends to initialize, as it sends it.
json page_initialize_params(const std::string& workspace_uri, const std::string& language) {
    // The value set is the numbers 1 to 25, the range of completion item kinds in the language
    // server protocol.
    json kinds = json::array();
    for (int k = 1; k <= 25; ++k) kinds.push_back(k);
    // Brace depth decides the JSON shape: a list of pairs that each begin with a string becomes an
    // object, and two plain strings become an array. The extra braces around uri and name make
    // workspaceFolders an array with one object.
    return {{"processId", nullptr},
            {"capabilities",
             {{"textDocument",
               {{"completion",
                 {{"completionItem",
                   {{"snippetSupport", true},
                    {"documentationFormat", {"markdown", "plaintext"}},
                    {"resolveSupport", {{"properties", {"documentation", "detail"}}}}}},
                  {"completionItemKind", {{"valueSet", kinds}}}}},
                {"hover", {{"contentFormat", {"markdown", "plaintext"}}}},
                {"synchronization", {{"didSave", true}, {"dynamicRegistration", false}}},
                {"publishDiagnostics", {{"relatedInformation", true}}}}},
              {"workspace", {{"workspaceFolders", false}}}}},
            {"rootUri", workspace_uri},
            {"workspaceFolders", {{{"uri", workspace_uri}, {"name", language}}}}};
}

TEST(ProxyServerTest, ClangdServesTwoSessionsAndTheSecondInitializeGetsCapabilities) {
    if (::access("/usr/bin/clangd", X_OK) != 0)
        GTEST_SKIP() << "clangd is not installed (scripts/setup.sh installs it)";
    auto started = start_websocket_lsp_proxy();
    // std::get throws if the start gave something other than a proxy, which ends the test here. No
    // state slot is involved, so this test owns the proxy and stops its connections itself.
    auto proxy = std::move(std::get<std::unique_ptr<WebSocketLspProxy>>(started));
    StdoutCapture out;
    out.echo_when_done();

    WsClient first(proxy->port(), "kestrel://localhost");
    first.send(
        R"({"jsonrpc":"2.0","id":"start_cpp_1","method":"start_server","params":{"language":"cpp"},"language":"cpp"})");
    auto reply = first.wait_for("start_cpp_1");
    ASSERT_TRUE(reply);
    const std::string workspace = json::parse(*reply)["result"]["workspaceUri"].get<std::string>();
    // Three slashes mean an empty host followed by an absolute path.
    ASSERT_EQ(workspace.rfind("file:///", 0), 0u) << workspace;
    first.send(json{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "initialize"},
        {"params", page_initialize_params(workspace, "cpp")},
        {"language",
         "cpp"}}.dump());
    auto answer = first.wait_for("\"id\":1", 30s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(json::parse(*answer)["result"].contains("capabilities")) << *answer;

    // The document lies inside the workspace the proxy reported, and the same string must come
    // back in the diagnostics.
    const std::string uri = workspace + "/main.cpp";
    // A notification has no id and gets no reply; the top-level language is what tells the proxy
    // which server it is for.
    first.send(json{{"jsonrpc", "2.0"},
                    {"method", "textDocument/didOpen"},
                    {"language", "cpp"},
                    {"params",
                     {{"textDocument",
                       {{"uri", uri},
                        {"languageId", "cpp"},
                        {"version", 1},
                        {"text", "int main() { return undefined_name; }\n"}}}}}}
                   .dump());
    // The undeclared name in the opened text doubles as the search marker, because clangd's
    // message quotes it.
    auto diagnostics = first.wait_for("undefined_name", 30s);
    ASSERT_TRUE(diagnostics) << "publishDiagnostics for the workspace's main.cpp";
    auto d = json::parse(*diagnostics);
    EXPECT_EQ(d["method"], "textDocument/publishDiagnostics");
    EXPECT_EQ(d["params"]["uri"], uri);

    // The page opens a new transport for the running server and initializes again.
    WsClient second(proxy->port(), "kestrel://localhost");
    second.send(
        R"({"jsonrpc":"2.0","id":"start_cpp_2","method":"start_server","params":{"language":"cpp"},"language":"cpp"})");
    ASSERT_TRUE(second.wait_for("start_cpp_2"));
    // The same id and workspace as the first client, so the answer must reach this connection
    // although both used id 1.
    second.send(json{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "initialize"},
        {"params", page_initialize_params(workspace, "cpp")},
        {"language",
         "cpp"}}.dump());
    auto again = second.wait_for("\"id\":1", 30s);
    ASSERT_TRUE(again);
    auto a = json::parse(*again);
    EXPECT_FALSE(a.contains("error")) << *again;
    // The protocol allows a server only one initialize, so the second client must get the same
    // result as the first and no error.
    EXPECT_EQ(a["result"], json::parse(*answer)["result"]);
    proxy->stop_all_connections();
}

}  // namespace
}  // namespace talvoro::lsp
