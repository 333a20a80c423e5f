// The proxy's server connections against the scripted fake server: one process per language, the hold-back
// and its ordered flush, restarts, spawn and write failures, a server that stops reading, a hostile length,
// stderr, subscribers, and stop.

#include "fake_servers.hpp"
#include "support/output_capture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <signal.h>

namespace talvoro::lsp {
namespace {

using namespace testing;
using nlohmann::json;
using talvoro::testing::OutputCapture;
using talvoro::testing::StdoutCapture;

// The texts the server received are compared as whole strings, so the key order and the lack of
// spaces in this notification count.
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"initialized","params":{}})";
const std::string P = "[WebSocket LSP Proxy] ";

// The /proc entry of a process that has exited but has not been reaped still exists, so this turns
// true after the reaping and not at the exit itself.
bool process_gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(ProxyConnectionsTest, HoldsMessagesBackUntilReadyAndFlushesThemInOrder) {
    FakeServers fake;
    // In these json literals a doubled brace opens an object and a tripled one an array of
    // objects, so this reads
    // {"on":{"initialize":[{"reply":{"capabilities":{"hoverProvider":true}}}]}}.
    fake.script("solargraph", {{"on", {{"initialize", {{{"reply", {{"capabilities", {{"hoverProvider", true}}}}}}}}}}});
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    StdoutCapture out;
    ASSERT_TRUE(ensure("ruby", map, client));
    auto record = map->find("ruby");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state(), ConnectionState::Connecting);
    EXPECT_FALSE(record->workspace()) << "ruby has no workspace";

    const std::string open = notification("textDocument/didOpen", {{"n", 1}});
    const std::string change = notification("textDocument/didChange", {{"n", 2}});
    for (const auto& m : {open, change}) {
        auto r = send_or_hold_text(map, "ruby", m);
        EXPECT_EQ(r.kind, SendOrHold::Kind::Held);
        EXPECT_EQ(r.held_in, ConnectionState::Connecting);
    }
    EXPECT_EQ(record->pending_count(), 2u);
    const std::string init = request(1, "initialize", {{"rootUri", nullptr}});
    // send() goes through send_to_server, which writes even while the state is Connecting. The
    // answer to this request is what moves the connection on, and with it the two held messages.
    ASSERT_TRUE(send(map, "ruby", init));
    ASSERT_TRUE(eventually([&] { return record->state() == ConnectionState::Ready; }));
    const std::string hover = request(2, "textDocument/hover");
    // Sent as soon as Ready is visible. The list below expects it last, which would fail if a new
    // message could overtake the two held ones.
    EXPECT_EQ(send_or_hold_text(map, "ruby", hover).kind, SendOrHold::Kind::Sent);
    ASSERT_TRUE(eventually([&] { return fake.received("solargraph").size() == 5; })) << fake.log("solargraph").size();

    EXPECT_EQ(fake.received("solargraph"), (std::vector<std::string>{init, kInitialized, open, change, hover}));
    auto log = fake.log("solargraph");
    // The log also has the entry for the start, at index 0, so index 2 is initialized and index 3
    // the first held message. The bound leaves 10 ms of slack under the 100 ms wait.
    EXPECT_GE(log[3]["t"].get<double>() - log[2]["t"].get<double>(), 0.09) << "the flush waits 100 ms";
    EXPECT_EQ(record->pending_count(), 0u);
    EXPECT_EQ(record->initialize_result(), json::parse(R"({"capabilities":{"hoverProvider":true}})"));
    EXPECT_TRUE(client.wait_for("\"hoverProvider\":true"));
    for (const std::string& line :
         {P + "ruby transitioned to HANDSHAKING", P + "Sent initialized notification to ruby",
          P + "ruby transitioned to READY, flushing message queue", P + "Flushing 2 buffered messages for ruby",
          P + "📋 Config for ruby: command=solargraph, args=[\"stdio\"]", P + "ruby language server started"})
        EXPECT_EQ(out.count_lines(line), 1u) << line;
}

// The server sends four texts unasked: a result object without capabilities, a result that is a
// plain number, an error answer, and text that is not JSON. The client gets all four, and none of
// them moves the state.
TEST(ProxyConnectionsTest, OnlyAnAnswerWithCapabilitiesStartsTheHandshake) {
    FakeServers fake;
    fake.script("solargraph", {{"start",
                                {{{"send", {{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"other", 1}}}}}},
                                 {{"send", {{"jsonrpc", "2.0"}, {"id", 2}, {"result", 5}}}},
                                 {{"send", {{"jsonrpc", "2.0"}, {"id", 3}, {"error", {{"code", -32603}}}}}},
                                 {{"send_text", "not json at all"}}}}});
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    ASSERT_TRUE(ensure("ruby", map, client));
    ASSERT_TRUE(client.wait_for("not json at all")) << "a text that is not JSON is passed on unchanged";
    EXPECT_EQ(client.messages().size(), 4u);
    // The checks below are for things that must not happen, so there is nothing to wait for. The
    // pause gives a wrongly begun handshake time to show.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(map->find("ruby")->state(), ConnectionState::Connecting);
    EXPECT_FALSE(map->find("ruby")->initialize_result());
    EXPECT_TRUE(fake.received("solargraph").empty()) << "no initialized";
}

TEST(ProxyConnectionsTest, TwoStartsAtOnceGiveOneProcessAndLaterClientsJoinIt) {
    FakeServers fake;
    fake.script("intelephense", {{"start", {{{"sleep", 0.2}}}}});
    auto map = std::make_shared<ConnectionMap>();
    TestClient a, b, later;
    StdoutCapture out;
    auto ex = kestrel::Runtime::get().executor();
    // Both tasks are spawned before either future is read, so the two starts can overlap. The
    // ensure() helper would block until the first was done.
    auto fa = boost::asio::co_spawn(ex, ensure_language_server("php", map, a.sender()), boost::asio::use_future);
    auto fb = boost::asio::co_spawn(ex, ensure_language_server("php", map, b.sender()), boost::asio::use_future);
    ASSERT_TRUE(fa.get());
    ASSERT_TRUE(fb.get());
    EXPECT_EQ(map->languages(), std::vector<std::string>{"php"});
    EXPECT_EQ(out.count_lines(P + "php language server started"), 1u);
    EXPECT_EQ(out.count_lines(P + "✅ php language server already running, subscribing client"), 1u)
        << "the second caller waited for the first one's start";

    ASSERT_TRUE(send(map, "php", request(1, "initialize")));
    EXPECT_TRUE(a.wait_for("\"id\":1"));
    EXPECT_TRUE(b.wait_for("\"id\":1")) << "both callers are subscribed to the one server";

    // Joins after a and b have seen the answer with id 1, so that message is already delivered and
    // the one text expected here has id 2.
    ASSERT_TRUE(ensure("php", map, later));
    EXPECT_EQ(out.count_lines(P + "✅ php language server already running, subscribing client"), 2u);
    ASSERT_TRUE(send(map, "php", request(2, "initialize")));
    EXPECT_TRUE(later.wait_for("\"id\":2"));
    EXPECT_EQ(later.messages().size(), 1u) << "only what the server sent after it joined";
    EXPECT_EQ(fake.starts("intelephense"), 1u);
}

TEST(ProxyConnectionsTest, AWriteToAServerThatExitedFailsAndTheNextStartReplacesIt) {
    FakeServers fake;
    fake.script("solargraph", {{"start", {{{"exit", 3}}}}});
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    StdoutCapture out;
    OutputCapture err(2);
    ASSERT_TRUE(ensure("ruby", map, client));
    const pid_t first = map->find("ruby")->pid();
    ASSERT_TRUE(out.wait_for_line(P + "EOF from ruby server"));
    // In /proc/123/stat the state letter follows the bracketed command name, as in "123 (name) Z
    // 1". Waiting for Z makes sure the process is dead, with its end of stdin closed, before the
    // write; the end of its output alone would not prove that.
    ASSERT_TRUE(eventually([&] {
        return std::filesystem::exists("/proc/" + std::to_string(first) + "/stat") &&
               testing::read_file("/proc/" + std::to_string(first) + "/stat").find(") Z ") != std::string::npos;
    }));
    auto r = send(map, "ruby", request(1, "initialize"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "Failed to write to ruby stdin: Broken pipe (os error 32)");
    EXPECT_EQ(err.count_lines(P + "❌ Failed to write to ruby stdin: Broken pipe (os error 32)"), 1u);

    fake.script("solargraph", json::object());
    // This start finds the dead process, logs its exit status and puts a new record in its place.
    // The client is subscribed to the new record by the same call.
    ASSERT_TRUE(ensure("ruby", map, client));
    EXPECT_EQ(out.count_lines(P + "⚠️ ruby server exited with status: exit status: 3"), 1u);
    auto record = map->find("ruby");
    EXPECT_NE(record->pid(), first);
    EXPECT_EQ(record->state(), ConnectionState::Connecting);
    EXPECT_TRUE(process_gone(first)) << "the old one is reaped";
    ASSERT_TRUE(send(map, "ruby", request(1, "initialize")));
    EXPECT_TRUE(client.wait_for("\"id\":1"));
}

// Builds no FakeServers and relies on kotlin-language-server not being found on PATH, which makes
// the spawn fail with error 2.
TEST(ProxyConnectionsTest, StartAndSendFailuresKeepNoRecordAndSayWhy) {
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    OutputCapture err(2);
    auto spawn = ensure("kotlin", map, client);
    ASSERT_FALSE(spawn);
    const std::string text =
        "Failed to spawn kotlin language server: No such file or directory (os error 2) (command: "
        "kotlin-language-server [])";
    EXPECT_EQ(spawn.message(), text);
    EXPECT_EQ(err.count_lines(P + "❌ " + text), 1u);
    EXPECT_FALSE(map->find("kotlin"));

    auto unsupported = ensure("Haskell", map, client);
    EXPECT_EQ(unsupported.message(), "Unsupported language: Haskell");
    EXPECT_EQ(map->languages().size(), 0u);

    auto none = send(map, "ruby", "{}");
    EXPECT_EQ(none.message(), "No connection found for language: ruby");
    EXPECT_EQ(send_or_hold_text(map, "ruby", "{}").kind, SendOrHold::Kind::NoConnection);
}

TEST(ProxyConnectionsTest, AHugeContentLengthKillsTheServerAndKeepsItsRecordUntilTheNextStart) {
    FakeServers fake;
    // Announces a body of 2^40 bytes against a cap of 2^26 = 67108864. The header alone is enough
    // for the error, as no body byte is sent.
    fake.script("solargraph", {{"start", {{{"raw", "Content-Length: 1099511627776\r\n\r\n"}}}}});
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    StdoutCapture out;
    OutputCapture err(2);
    ASSERT_TRUE(ensure("ruby", map, client));
    ASSERT_TRUE(
        err.wait_for_line(P + "Read error for ruby: Content-Length 1099511627776 exceeds the limit of 67108864 bytes"));
    auto record = map->find("ruby");
    ASSERT_TRUE(record) << "the record stays";
    // The server is already killed and reaped here, yet the next start still logs signal 9, so its
    // exit status has to be kept longer than the process.
    ASSERT_TRUE(eventually([&] { return process_gone(record->pid()); }));
    EXPECT_EQ(send(map, "ruby", "{}").message(), "Failed to write to ruby stdin: Broken pipe (os error 32)");

    fake.script("solargraph", json::object());
    ASSERT_TRUE(ensure("ruby", map, client));
    EXPECT_EQ(out.count_lines(P + "⚠️ ruby server exited with status: signal: 9 (SIGKILL)"), 1u);
    EXPECT_NE(map->find("ruby")->pid(), record->pid());
}

TEST(ProxyConnectionsTest, AServerThatStopsReadingHoldsUpNoOtherServer) {
    FakeServers fake;
    fake.script("solargraph", {{"start", {{{"stop_reading", true}}}}});
    fake.script("intelephense", json::object());
    ConnectionOptions options;
    // One second, so that the stuck writes time out within the test. The value comes back in the
    // expected error text as 1000 ms.
    options.write_time_limit = 1000ms;
    auto map = std::make_shared<ConnectionMap>(options);
    TestClient ruby, php;
    OutputCapture err(2);
    ASSERT_TRUE(ensure("ruby", map, ruby));
    ASSERT_TRUE(ensure("php", map, php));

    // Far more than a pipe holds, from tasks that each wait for their own write.
    const std::string big = notification("big", {{"text", std::string(1 << 20, 'x')}});
    // Four writes of 1 MiB run as separate tasks, because run_task would block the test on the
    // first. A Linux pipe holds 64 KiB by default, so a write cannot finish unless the server
    // reads.
    std::vector<std::future<kestrel::Result<void>>> floods;
    for (int i = 0; i < 4; ++i)
        floods.push_back(boost::asio::co_spawn(kestrel::Runtime::get().executor(), send_to_server(map, "ruby", big),
                                               boost::asio::use_future));
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(send(map, "php", request(7, "initialize")));
    EXPECT_TRUE(php.wait_for("\"id\":7", 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(map->find("ruby")) << "the map stays usable";

    std::size_t timed_out = 0;
    // The futures are read before the server is stopped, so a failure has to be the timeout and
    // not an effect of the stop.
    for (auto& f : floods) {
        auto r = f.get();
        if (!r) {
            EXPECT_EQ(r.message(),
                      "Failed to write to ruby stdin: timed out after 1000 ms (the server is not reading its input)");
            ++timed_out;
        }
    }
    // One of the four may end without an error; an error with another text fails the check in the
    // loop.
    EXPECT_GE(timed_out, 3u);
    // Stopping the stuck server ends its queued writes.
    for (auto& r : map->take_all()) r->stop();
}

TEST(ProxyConnectionsTest, DrainsServerErrorOutputWhateverItsBytes) {
    FakeServers fake;
    // The megabyte is far more than a pipe holds. If the proxy left stderr unread, the server
    // would block in that write and the request below would get no answer.
    fake.script(
        "solargraph",
        {{"start",
          {{{"stderr", "first line   \r\n"}}, {{"stderr_bytes", 1 << 20}}, {{"stderr", "\u00ff\u00fe last \n"}}}}});
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    OutputCapture err(2);
    ASSERT_TRUE(ensure("ruby", map, client));
    ASSERT_TRUE(send(map, "ruby", request(1, "initialize")));
    EXPECT_TRUE(client.wait_for("\"id\":1")) << "a server writing a megabyte of error output still answers";
    // The fake writes the first two characters of the script text as the single bytes ff and fe.
    // Neither is valid UTF-8, so each becomes U+FFFD, which is ef bf bd, and the line is still
    // logged. White space at the end is cut, the inner space stays.
    ASSERT_TRUE(err.wait_for_line(P + "ruby stderr: \xef\xbf\xbd\xef\xbf\xbd last"));
    EXPECT_EQ(err.count_lines(P + "ruby stderr: first line"), 1u);
    EXPECT_EQ(err.occurrences("ruby stderr read error"), 0u);
}

TEST(ProxyConnectionsTest, AClientThatLeftIsDroppedAndLaterMessagesFindNoSubscriber) {
    FakeServers fake;
    fake.script("solargraph", {{"on", {{"ping", {{{"send", {{"n", 1}}}}}}, {"ping2", {{{"send", {{"n", 2}}}}}}}}});
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    StdoutCapture out;
    ASSERT_TRUE(ensure("ruby", map, client));
    // This tells the proxy nothing. It learns that the client has gone when the sender returns
    // false for the next message, which ping provokes.
    client.leave();
    ASSERT_TRUE(send(map, "ruby", notification("ping")));
    // ping2 has to wait for this line. Before it the subscription may still exist, and the second
    // message would not find the channel closed.
    ASSERT_TRUE(out.wait_for_line(P + "Broadcast subscriber disconnected"));
    ASSERT_TRUE(send(map, "ruby", notification("ping2")));
    EXPECT_TRUE(out.wait_for_line(P + "No active subscribers for ruby: channel closed"));
}

// Ends servers in three ways: an explicit stop, the release of the last record pointer, and the
// end of the map.
TEST(ProxyConnectionsTest, StopKillsAndReapsTheServers) {
    FakeServers fake;
    fake.script("solargraph", json::object());
    fake.script("intelephense", json::object());
    std::vector<pid_t> pids;
    {
        auto map = std::make_shared<ConnectionMap>();
        TestClient client;
        ASSERT_TRUE(ensure("ruby", map, client));
        ASSERT_TRUE(ensure("php", map, client));
        // Empties the map and hands over its records. Their order is not relied on: taken[0] may
        // be either language, so its pid is read from the record.
        auto taken = map->take_all();
        ASSERT_EQ(taken.size(), 2u);
        const pid_t stopped = taken[0]->pid();
        taken[0]->stop();
        EXPECT_TRUE(eventually([&] { return process_gone(stopped); }, 5s));
        EXPECT_TRUE(map->languages().empty());
        // The map no longer knows ruby, so this starts a new process even if taken[1] is the
        // earlier ruby server and still runs.
        ASSERT_TRUE(ensure("ruby", map, client));
        pids = {taken[1]->pid(), map->find("ruby")->pid()};
        // The second record is released here, the map when the block ends.
    }
    for (pid_t pid : pids) EXPECT_TRUE(eventually([&] { return process_gone(pid); }, 5s)) << pid;
}

}  // namespace
}  // namespace talvoro::lsp
