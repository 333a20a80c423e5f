// The proxy's editor connections over a real WebSocket, against the scripted fake server: the start reply,
// the Origin check, repeated `initialize`, held messages, what reaches the server, bad input, an unclean close.

#include "fake_servers.hpp"
#include "lsp/client_session.hpp"
#include "lsp/session_router.hpp"
#include "lsp/websocket_proxy.hpp"
#include "services/temp_folder/temp_folder.hpp"
#include "support/output_capture.hpp"
#include "ws_client.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace talvoro::lsp {
namespace {

using namespace testing;
using nlohmann::json;
using talvoro::testing::OutputCapture;
using talvoro::testing::StdoutCapture;

const std::string P = "[WebSocket LSP Proxy] ";
// The exact text the proxy writes to a server, with its keys in alphabetical order, because the
// tests compare it byte for byte.
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"initialized","params":{}})";

// One proxy on 127.0.0.1:0 for a test; its servers are stopped at the end.
class Proxy {
public:
    // A failed start throws, so the test ends with the proxy's own error text before any client
    // tries to connect. On success the proxy moves into the member, which owns it from then on.
    explicit Proxy(ConnectionOptions options = {}) {
        auto started = start_websocket_lsp_proxy(options);
        if (auto* failed = std::get_if<ProxyStartError>(&started)) throw std::runtime_error(failed->text);
        proxy_ = std::move(std::get<std::unique_ptr<WebSocketLspProxy>>(started));
    }
    // Closing a session leaves its server running, so the servers have to be stopped here. Tests
    // that use FakeServers declare it before the Proxy: destruction runs in reverse, so the
    // servers stop while the fake's own object still exists.
    ~Proxy() { proxy_->stop_all_connections(); }
    std::uint16_t port() const { return proxy_->port(); }
    const ConnectionMapPtr& map() const { return proxy_->connections(); }

private:
    std::unique_ptr<WebSocketLspProxy> proxy_;
};

// The id is any JSON value, so that numbers, fractions and strings can all be checked for coming
// back unchanged. The language stands both in `params` and at the top level.
std::string start_message(const std::string& language, const json& id) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "start_server"},
                {"params", {{"language", language}}},
                {"language", language}}
        .dump();
}

std::string initialize_message(const std::string& language, int id, const json& params = {{"processId", nullptr}}) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "initialize"}, {"params", params}, {"language", language}}
        .dump();
}

// `request` and `notification` make plain protocol text; the proxy also needs a top-level
// `language` to know which server a message is for. Tests keep the plain text to compare with what
// the server received.
std::string with_language(const std::string& text, const std::string& language) {
    auto j = json::parse(text);
    j["language"] = language;
    return j.dump();
}

// Adds one for each text that contains the needle, however often it occurs inside that text.
std::size_t count_of(const std::vector<std::string>& texts, const std::string& needle) {
    std::size_t n = 0;
    for (auto& t : texts) n += t.find(needle) != std::string::npos;
    return n;
}

// Looks in three fixed directories and does not consult PATH.
bool on_path(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Read once for the whole run, so the expected workspace URIs rely on the temp folder staying
// where it is between tests.
const std::string kTmp = temp_folder::path().string();

TEST(ProxySessionTest, TheStartReplyGivesTheRequestsIdBackAsItWasAndNamesTheWorkspace) {
    FakeServers fake;
    // An empty script leaves the fake server to its default behaviour, which is enough where only
    // its start matters.
    fake.script("solargraph", json::object());
    fake.script("jdtls", json::object());
    Proxy proxy;
    WsClient client(proxy.port());
    struct Case {
        std::string request;
        std::string reply;
    };
    // Replies are compared as text, so key order and the way a number is written count too: 7 must
    // not come back as 7.0, nor 1.5 as a string. A request without an id gets a null one. Ruby has
    // no workspace and reports null, while Java reports its folder.
    std::vector<Case> cases = {
        {start_message("ruby", 7),
         R"({"id":7,"jsonrpc":"2.0","result":{"language":"ruby","status":"started","workspaceUri":null}})"},
        {start_message("ruby", "start_ruby_1735600000000"),
         R"({"id":"start_ruby_1735600000000","jsonrpc":"2.0","result":{"language":"ruby","status":"started","workspaceUri":null}})"},
        {start_message("ruby", 1.5),
         R"({"id":1.5,"jsonrpc":"2.0","result":{"language":"ruby","status":"started","workspaceUri":null}})"},
        {R"({"jsonrpc":"2.0","method":"start_server","language":"ruby"})",
         R"({"id":null,"jsonrpc":"2.0","result":{"language":"ruby","status":"started","workspaceUri":null}})"},
        {start_message("java", "j"), R"({"id":"j","jsonrpc":"2.0","result":{"language":"java","status":"started",)"
                                     R"("workspaceUri":"file://)" +
                                         kTmp + R"(/lsp-workspace-java"}})"},
    };
    // The page's own message, word for word, for the C++ server it starts.
    if (on_path("clangd")) {
        cases.push_back(
            {R"({"id":"start_cpp_1735600000000","jsonrpc":"2.0","language":"cpp","method":"start_server","params":{"language":"cpp"}})",
             R"({"id":"start_cpp_1735600000000","jsonrpc":"2.0","result":{"language":"cpp","status":"started",)"
             R"("workspaceUri":"file://)" +
                 kTmp + R"(/lsp-workspace-cpp"}})"});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        client.send(cases[i].request);
        // Each reply is awaited before the next request goes out, which ties message i to case i.
        // That holds because no server is sent anything here, so nothing but start replies reaches
        // the client.
        ASSERT_TRUE(client.wait_for_count(i + 1)) << cases[i].request;
        EXPECT_EQ(client.messages()[i], cases[i].reply);
    }
    EXPECT_TRUE(eventually([&] { return fake.starts("solargraph") == 1; }));
    // The poll above is satisfied by the first start; the pause gives a surplus second one time to
    // show up before the exact count.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake.starts("solargraph"), 1u) << "one server for every start of the language";
    EXPECT_TRUE(fake.received("solargraph").empty()) << "start_server is the proxy's own";
}

TEST(ProxySessionTest, OnlyTheAppsOwnPageAndClientsWithoutAnOriginMayConnect) {
    struct Case {
        std::optional<std::string> origin;
        bool in_release, in_development;
    };
    // The match is exact: another scheme, a longer host or other letter case is refused. An empty
    // Origin header is refused as well, while a missing one, as from a client that is not a
    // browser, is let in.
    const std::vector<Case> cases = {
        {"kestrel://localhost", true, true},
        {"http://localhost:1420", false, true},
        {"http://evil.example", false, false},
        {"null", false, false},
        {"", false, false},
        {"kestrel://localhost.evil", false, false},
        {"KESTREL://LOCALHOST", false, false},
        {std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        const std::string name = c.origin.value_or("(none)");
        // The function takes the kind of build as an argument, so both columns are checked in any
        // build; the real handshakes further down can only show the kind this binary was built as.
        EXPECT_EQ(origin_allowed(c.origin, false), c.in_release) << name;
        EXPECT_EQ(origin_allowed(c.origin, true), c.in_development) << name;
    }

    Proxy proxy;
    OutputCapture err(2);
    std::size_t refused = 0;
    for (const auto& c : cases) {
        const bool allowed = kDevelopmentBuild ? c.in_development : c.in_release;
        // 101 is the HTTP status for switching to the WebSocket protocol, 403 the one for a
        // refusal.
        EXPECT_EQ(handshake_status(proxy.port(), c.origin), allowed ? 101u : 403u) << c.origin.value_or("(none)");
        // Adds one per refusal, which comes to 5 of the 8 cases in a development build and 6 in a
        // release build.
        refused += !allowed;
    }
    // The client can have its 403 before the proxy's line is written, so the lines are waited for,
    // as many as there were refusals.
    ASSERT_TRUE(err.wait_for(P + "Connection error: handshake refused: Origin ", refused));
    EXPECT_EQ(err.count_lines(P + "Connection error: handshake refused: Origin \"http://evil.example\" may not use "
                                  "the language-server proxy"),
              1u);
    EXPECT_EQ(err.count_lines(P + "Connection error: handshake refused: Origin \"\" may not use the language-server "
                                  "proxy"),
              1u);
}

TEST(ProxySessionTest, ARepeatedInitializeIsAnsweredByTheProxyWithTheServersFirstResult) {
    FakeServers fake;
    // The first answer is held back for a while, so later ones arrive while it is on its way.
    fake.script("solargraph",
                {{"on",
                  {{"initialize", {{{"sleep", 0.6}}, {{"reply", {{"capabilities", {{"hoverProvider", true}}}}}}}},
                   {"textDocument/hover", {{{"reply", {{"contents", "h"}}}}}}}}});
    Proxy proxy;
    StdoutCapture out;
    WsClient a(proxy.port()), b(proxy.port()), c(proxy.port());
    for (auto* s : {&a, &b, &c}) {
        s->send(start_message("ruby", "start"));
        ASSERT_TRUE(s->wait_for("\"status\":\"started\""));
    }
    a.send(initialize_message("ruby", 1));
    // Session a's request must be at the server before b and c ask; otherwise any of the three
    // could become the first, and the ids expected below would be down to chance.
    ASSERT_TRUE(eventually([&] { return fake.received("solargraph").size() == 1; }));
    b.send(initialize_message("ruby", 2));
    c.send(initialize_message("ruby", 3));

    const std::string result = R"("result":{"capabilities":{"hoverProvider":true}})";
    // The result is the one the server gave to a, but under the asking session's own id, 2 for b
    // and 3 for c.
    EXPECT_EQ(b.wait_for("\"id\":2"), R"({"id":2,"jsonrpc":"2.0",)" + result + "}");
    EXPECT_EQ(c.wait_for("\"id\":3"), R"({"id":3,"jsonrpc":"2.0",)" + result + "}");
    ASSERT_TRUE(a.wait_for("\"id\":1"));
    ASSERT_TRUE(out.wait_for_line(P + "ruby transitioned to READY, flushing message queue"));

    // Only a asks, yet the answer is broadcast, so b and c see id 9 too. A client has to expect
    // answers to requests it did not make.
    a.send(with_language(request(9, "textDocument/hover"), "ruby"));
    for (auto* s : {&a, &b, &c}) ASSERT_TRUE(s->wait_for("\"id\":9")) << "every session of the language hears it";
    WsClient d(proxy.port());
    d.send(start_message("ruby", "start"));
    // Session d arrives after the handshake is over, so its answer has to come from the stored
    // result and not from waiting on a request under way.
    d.send(initialize_message("ruby", 4));
    EXPECT_EQ(d.wait_for("\"id\":4"), R"({"id":4,"jsonrpc":"2.0",)" + result + "}") << "once Ready as well";
    // Time for wrongly repeated messages to arrive, since the counts below would otherwise pass
    // too early.
    std::this_thread::sleep_for(200ms);

    // One subscription per session: start_server then initialize do not deliver every message twice.
    EXPECT_EQ(a.count("\"id\":1"), 1u);
    for (auto* s : {&a, &b, &c}) EXPECT_EQ(s->count("\"id\":9"), 1u);
    EXPECT_EQ(b.count("\"id\":2"), 1u) << "the proxy's answer goes to the asking session alone";
    EXPECT_EQ(a.count("\"id\":2"), 0u);
    const auto received = fake.received("solargraph");
    // Four sessions sent `initialize` and one reached the server. The closing quote in the needle
    // matters: without it `initialized` would be counted as well.
    EXPECT_EQ(count_of(received, "\"method\":\"initialize\""), 1u);
    EXPECT_EQ(count_of(received, kInitialized), 1u);
    EXPECT_EQ(out.count_lines(P + "Sent initialized notification to ruby"), 1u);
}

TEST(ProxySessionTest, AnErrorAnswerToTheFirstInitializeLetsTheNextOneThrough) {
    FakeServers fake;
    // `on_nth` gives each arrival of a method its own list of steps: the first `initialize` gets
    // an error after 0.4 seconds, the second a normal result at once.
    fake.script("solargraph", {{"on_nth",
                                {{"initialize",
                                  {{{{"sleep", 0.4}}, {{"reply_error", {{"code", -32602}, {"message", "bad params"}}}}},
                                   {{{"reply", {{"capabilities", {{"definitionProvider", true}}}}}}}}}}}});
    Proxy proxy;
    WsClient a(proxy.port()), b(proxy.port());
    for (auto* s : {&a, &b}) {
        s->send(start_message("ruby", "start"));
        ASSERT_TRUE(s->wait_for("\"status\":\"started\""));
    }
    a.send(initialize_message("ruby", 1));
    ASSERT_TRUE(eventually([&] { return fake.received("solargraph").size() == 1; }));
    // Sent while the server is still sleeping over a's request, so b has no result to share yet.
    // When a's answer turns out to be an error, b's request goes to the server in its place, which
    // is why two are counted at the end.
    b.send(initialize_message("ruby", 2));

    ASSERT_TRUE(a.wait_for("\"bad params\""));
    auto second = b.wait_for("\"id\":2");
    ASSERT_TRUE(second);
    EXPECT_EQ(json::parse(*second)["result"], json::parse(R"({"capabilities":{"definitionProvider":true}})"))
        << "the server's own answer to the second, forwarded as a first one";
    // The error must not complete the handshake: `initialized` is sent once, for the request that
    // succeeded.
    ASSERT_TRUE(eventually([&] { return count_of(fake.received("solargraph"), kInitialized) == 1; }));
    EXPECT_EQ(count_of(fake.received("solargraph"), "\"method\":\"initialize\""), 2u);
}

TEST(ProxySessionTest, AfterAnUncleanCloseANewSessionJoinsTheRunningServer) {
    FakeServers fake;
    // The script does not mention `initialize`; the fake then answers it with empty capabilities,
    // as the reply to id 5 below shows.
    fake.script("solargraph", {{"on", {{"textDocument/hover", {{{"reply", {{"contents", "h"}}}}}}}}});
    Proxy proxy;
    StdoutCapture out;
    OutputCapture err(2);
    {
        WsClient gone(proxy.port());
        gone.send(start_message("ruby", "start"));
        gone.send(initialize_message("ruby", 1));
        ASSERT_TRUE(gone.wait_for("\"id\":1"));
        // The server must be Ready before the connection is dropped, so that the new session meets
        // a finished handshake and not one cut off halfway.
        ASSERT_TRUE(out.wait_for_line(P + "ruby transitioned to READY, flushing message queue"));
        gone.drop();
    }
    ASSERT_TRUE(err.wait_for(P + "Connection error: "));
    // Remembered to show at the end that the same process is still serving, not a restarted one
    // with the same name.
    const pid_t pid = proxy.map()->find("ruby")->pid();

    WsClient next(proxy.port());
    next.send(start_message("ruby", "start_ruby_2"));
    ASSERT_TRUE(next.wait_for("start_ruby_2"));
    EXPECT_EQ(out.count_lines(P + "✅ ruby language server already running, subscribing client"), 1u);
    next.send(initialize_message("ruby", 5));
    // Answered from the result the dropped session had obtained; the count below confirms that the
    // server saw a single `initialize`.
    EXPECT_EQ(next.wait_for("\"id\":5"), R"({"id":5,"jsonrpc":"2.0","result":{"capabilities":{}}})");
    next.send(with_language(request(6, "textDocument/hover"), "ruby"));
    ASSERT_TRUE(next.wait_for("\"id\":6"));
    EXPECT_TRUE(out.wait_for_line(P + "Broadcast subscriber disconnected")) << "the dropped session's subscription";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(next.count("\"id\":6"), 1u);
    // The three are the start reply, the answer to `initialize` and the hover answer, so nothing
    // is left over from the dropped session.
    EXPECT_EQ(next.messages().size(), 3u);
    EXPECT_EQ(count_of(fake.received("solargraph"), "\"method\":\"initialize\""), 1u);

    next.close();
    ASSERT_TRUE(out.wait_for_line(P + "Client disconnected"));
    EXPECT_EQ(proxy.map()->find("ruby")->pid(), pid) << "closing never stops a server";
    // The outer value says that the process could be checked, the empty inner one that it has no
    // exit status yet and is still running.
    EXPECT_EQ(*proxy.map()->find("ruby")->try_wait(), std::nullopt);
}

TEST(ProxySessionTest, WhatReachesTheServerHasNoLanguageSortedKeysAndTheProxysWorkspace) {
    FakeServers fake;
    fake.script("jdtls", json::object());
    fake.script("sourcekit-lsp", json::object());
    Proxy proxy;
    StdoutCapture out;
    WsClient client(proxy.port());
    // No start_server comes first: this message itself brings up the Java server. It holds
    // `language` twice, at the top level, where it selects the server, and inside `params`, where
    // it is ordinary data.
    client.send(
        R"({"language":"java","jsonrpc":"2.0","id":1,"method":"initialize","params":{"z":1,)"
        R"("rootUri":"file:///elsewhere","initializationOptions":{"mine":true},"language":"keep","a":[2,{"y":1,"x":0}]}})");
    ASSERT_TRUE(client.wait_for("\"id\":1"));
    client.send(R"({"language":"swift","id":2,"method":"initialize","params":5})");
    client.send(R"({"language":"swift","id":3,"method":"initialize"})");
    ASSERT_TRUE(eventually([&] { return fake.received("sourcekit-lsp").size() >= 1; }));

    // Keys are sorted at every depth, so {"y":1,"x":0} becomes {"x":0,"y":1}, while the array
    // keeps its order. The proxy's rootUri and options replace the client's, so "mine" is gone.
    // The top-level `language` is removed, but the one in `params` stays.
    EXPECT_EQ(fake.received("jdtls").at(0),
              R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"a":[2,{"x":0,"y":1}],)"
              R"("initializationOptions":{"settings":{"java":{"completion":{"enabled":true}}}},"language":"keep",)"
              R"("rootUri":"file://)" +
                  kTmp + R"(/lsp-workspace-java","z":1}})");
    EXPECT_EQ(out.count_lines(P + "Injected rootUri for java"), 1u);
    EXPECT_EQ(fake.received("sourcekit-lsp").at(0), R"({"id":2,"method":"initialize","params":5})")
        << "params that are not an object get nothing added";
}

TEST(ProxySessionTest, MessagesWaitForReadyInArrivalOrderBehindTheInitialize) {
    FakeServers fake;
    fake.script("solargraph",
                {{"on", {{"initialize", {{{"sleep", 0.3}}, {{"reply", {{"capabilities", json::object()}}}}}}}}});
    fake.script("intelephense", json::object());
    Proxy proxy;
    StdoutCapture out;
    WsClient client(proxy.port());
    client.send(start_message("ruby", 1));
    ASSERT_TRUE(client.wait_for("\"status\":\"started\""));
    const std::string open = notification("textDocument/didOpen", {{"n", 1}});
    // An answer to a server's request has an id but no method, which is why the log calls it an
    // unknown message. It has to be held like the others.
    const std::string answer = R"({"id":"server-1","jsonrpc":"2.0","result":null})";
    client.send(with_language(open, "ruby"));
    client.send(with_language(answer, "ruby"));
    const std::string init = initialize_message("ruby", 2);
    // Sent last of the three but due at the server first: `initialize` goes ahead of the held
    // messages, and they follow once it has been answered.
    client.send(init);
    ASSERT_TRUE(eventually([&] { return fake.received("solargraph").size() == 4; }));
    // The whole list is compared, so an extra, missing or swapped message fails. `initialize`
    // arrives as sent apart from `language`, since nothing is added for Ruby.
    EXPECT_EQ(fake.received("solargraph"),
              (std::vector<std::string>{*serialize_without_language(json::parse(init)), kInitialized, open, answer}));
    EXPECT_EQ(out.count_lines(P + "Buffering textDocument/didOpen message for ruby (state: Connecting)"), 1u);
    EXPECT_EQ(out.count_lines(P + "Buffering unknown message for ruby (state: Connecting)"), 1u);

    // A language with no server yet: the message starts it and waits, without the Buffering line.
    client.send(with_language(open, "php"));
    // Nobody initializes the php server, so its message stays in the queue and the count of 1 can
    // be polled without the risk of a flush.
    ASSERT_TRUE(eventually([&] {
        auto php = proxy.map()->find("php");
        return php && php->pending_count() == 1;
    }));
    EXPECT_EQ(out.occurrences("message for php"), 0u);
    EXPECT_TRUE(eventually([&] { return fake.starts("intelephense") == 1; }));
}

TEST(ProxySessionTest, ABurstOfMessagesReachesTheServerWholeAndInOrder) {
    FakeServers fake;
    fake.script("solargraph", json::object());
    Proxy proxy;
    StdoutCapture out;
    WsClient client(proxy.port());
    client.send(start_message("ruby", 1));
    client.send(initialize_message("ruby", 2));
    // The handshake is finished before the burst, so these messages test direct writing and not
    // the queue held for Ready.
    ASSERT_TRUE(client.wait_for("\"id\":2"));
    ASSERT_TRUE(out.wait_for_line(P + "ruby transitioned to READY, flushing message queue"));

    // Written back to back, some larger than a pipe holds, so they are written in pieces and in batches.
    std::vector<std::string> sent;
    for (int i = 0; i < 300; ++i) {
        // Numbers 7, 57, 107, 157, 207 and 257 carry 200,000 characters, more than the 65,536 a
        // Linux pipe holds by default; the rest have 40 to 339. The letter changes with each
        // message, so mixed-up pieces would show in the comparison.
        const std::size_t size = i % 50 == 7 ? 200'000 : 40 + i;
        sent.push_back(notification("textDocument/didChange", {{"n", i}, {"text", std::string(size, 'a' + i % 26)}}));
        client.send(with_language(sent.back(), "ruby"));
    }
    // 302 is the burst of 300 plus `initialize` and `initialized`, which are cut off before
    // comparing.
    ASSERT_TRUE(eventually([&] { return fake.received("solargraph").size() >= 302; }, 20s));
    auto received = fake.received("solargraph");
    received.erase(received.begin(), received.begin() + 2);  // initialize, initialized
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(out.wait_for("✅ Message sent to ruby language server", 300));
}

TEST(ProxySessionTest, BadInputGetsAnErrorReplyWithoutAnIdAndTheSessionGoesOn) {
    FakeServers fake;
    fake.script("solargraph", json::object());
    // Answers, then dies once it has had its `initialized`.
    fake.script(
        "sourcekit-lsp",
        {{"on",
          {{"initialize", {{{"reply", {{"capabilities", json::object()}}}}}}, {"initialized", {{{"exit", 0}}}}}}});
    Proxy proxy;
    StdoutCapture out;
    OutputCapture err(2);
    WsClient client(proxy.port());
    // Throws if the reply has no error message, so a normal reply where an error is expected fails
    // the test.
    auto error_of = [](const std::string& reply) { return json::parse(reply)["error"]["message"].get<std::string>(); };

    client.send("");
    // The brackets balance, so this is well-formed JSON; it is refused for its depth of 2000
    // alone.
    client.send(std::string(2000, '[') + std::string(2000, ']'));
    client.send("\x01\x02", /*binary=*/true);
    // Two different failures: Haskell is not a language the proxy knows, while kotlin is known but
    // its server program cannot be found when it is spawned.
    client.send(start_message("Haskell", 1));
    client.send(start_message("kotlin", 2));
    client.send(start_message("swift", 3));
    client.send(initialize_message("swift", 4));
    ASSERT_TRUE(client.wait_for("\"id\":4"));
    ASSERT_TRUE(out.wait_for_line(P + "swift transitioned to READY, flushing message queue"));
    // The process must have exited before the next write. While it lived, its end of the pipe
    // would be open and the write could succeed.
    ASSERT_TRUE(eventually([&] { return proxy.map()->find("swift")->try_wait().value().has_value(); }));
    client.send(with_language(notification("textDocument/didChange"), "swift"));
    client.send(start_message("ruby", 5));
    ASSERT_TRUE(client.wait_for("\"id\":5"));

    const auto replies = client.messages();
    // Nine messages were sent and the binary one gets no reply, which leaves eight.
    ASSERT_EQ(replies.size(), 8u) << "nothing for the binary message";
    // `rfind` with position 0 tests for a prefix; what follows it is the JSON library's own
    // wording and is not compared.
    EXPECT_EQ(error_of(replies[0]).rfind("Internal error: parse error at line 1, column 1: ", 0), 0u) << replies[0];
    EXPECT_EQ(error_of(replies[1]), "Internal error: the message nests arrays and objects deeper than 512 levels");
    EXPECT_EQ(replies[2],
              R"({"error":{"code":-32603,"message":"Internal error: Unsupported language: Haskell"},"jsonrpc":"2.0"})")
        << "no start reply, no id";
    EXPECT_EQ(error_of(replies[3]),
              "Internal error: Failed to spawn kotlin language server: No such file or directory "
              "(os error 2) (command: kotlin-language-server [])");
    EXPECT_NE(replies[4].find("\"workspaceUri\":null"), std::string::npos);
    EXPECT_NE(replies[5].find("\"capabilities\""), std::string::npos);
    // The write to the dead server fails on that server's input thread, so its error and ruby's start reply may
    // come in either order.
    const bool error_first = replies[6].find("\"error\"") != std::string::npos;
    const std::string& failed = error_first ? replies[6] : replies[7];
    const std::string& started = error_first ? replies[7] : replies[6];
    EXPECT_EQ(error_of(failed), "Internal error: Failed to write to swift stdin: Broken pipe (os error 32)")
        << "the text the page restarts its server on";
    EXPECT_NE(started.find("\"id\":5"), std::string::npos) << started;
    // The five are the empty text, the deep nesting, Haskell, kotlin and the write to the dead
    // swift server.
    EXPECT_EQ(err.occurrences(P + "Message handling error: "), 5u);
    EXPECT_FALSE(client.ended());
}

}  // namespace
}  // namespace talvoro::lsp
