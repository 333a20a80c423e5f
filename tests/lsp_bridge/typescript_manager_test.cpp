// The TypeScript manager against the scripted fake server: start with its probe and handshake, the failures
// that must leave nothing running, documents and their versions, completion answers, cache and throttle, and
// stop.

#include "manager_fixture.hpp"
#include "support/output_capture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace talvoro::lsp {
namespace {

using namespace testing;
using nlohmann::json;
using talvoro::testing::OutputCapture;
using talvoro::testing::run_task;
using talvoro::testing::StdoutCapture;

// T is the tag on the manager's own log lines, with its trailing space. The checks compare whole
// lines, so the tag must match to the byte; lines tagged "[LSP] " are spelled out where they are
// used.
const std::string T = "[TypeScript LSP] ";
// The two adjacent literals join into one string, which ends the error of both probe failures
// below.
const std::string kNotFoundTail =
    ". This is optional for the demo. To enable TypeScript LSP support, install with: npm install -g typescript "
    "typescript-language-server";

// The answer is compared as JSON text, so the order of its keys and its explicit nulls are part of
// what is checked.
std::string start(const Managers& m) {
    return to_json(run_task(start_typescript_language_server(m.app, m.typescript))).dump();
}
std::string stop(const Managers& m) {
    return to_json(run_task(shutdown_typescript_language_server(m.typescript))).dump();
}
// Line and character reach the server unchanged: 3 and 7 here appear as "line":3 and "character":7
// in the request checked below.
std::string complete(const Managers& m, const std::string& uri, std::uint32_t line, std::uint32_t character) {
    LspCompletionRequest r{"typescript", uri, line, character, std::nullopt};
    return to_json(run_task(request_typescript_completions(r, m.typescript))).dump();
}
// An empty optional means the document was accepted, which is why the tests wrap a successful sync
// in EXPECT_FALSE or ASSERT_FALSE.
std::optional<LspError> sync(const Managers& m, const std::string& uri, const std::string& text) {
    return run_task(sync_typescript_document(m.typescript, uri, text));
}

// A start that finds the server already running gives this same answer, so the text alone does not
// tell whether a process was launched.
const std::string kStarted =
    R"({"success":true,"message":"TypeScript language server started successfully","error":null,"data":null})";

// ordered_json keeps the keys as inserted: success, message, error, data. Plain json would sort
// them, put data first and never equal the manager's answer.
std::string start_failure(const std::string& why) {
    return nlohmann::ordered_json{{"success", false},
                                  {"message", nullptr},
                                  {"error", "Failed to start TypeScript server: Language server failed: " + why},
                                  {"data", nullptr}}
        .dump();
}

// The pids of the fake's runs that served (not the probes).
std::vector<pid_t> served_pids(const FakeServers& servers) {
    std::vector<pid_t> out;
    // The key "started" is looked for before it is read, since operator[] on a const json needs
    // the key to exist. Only the exact argument list ["--stdio"] counts, so a run with --version
    // is left out.
    for (const auto& e : servers.log("fake-tsserver"))
        if (e.contains("started") && e["args"] == json::array({"--stdio"})) out.push_back(e["started"].get<pid_t>());
    return out;
}

std::vector<json> received_json(const FakeServers& servers, const std::string& method) {
    std::vector<json> out;
    for (const auto& text : servers.received("fake-tsserver")) {
        // With exceptions turned off, text that is not JSON gives a discarded value instead of
        // throwing.
        auto j = json::parse(text, nullptr, false);
        // is_object must come first, because value() throws on anything but an object. Answers
        // carry no "method", fall back to "" and are passed over.
        if (j.is_object() && j.value("method", "") == method) out.push_back(j);
    }
    return out;
}

TEST(TypeScriptManagerTest, StartsThroughItsProbeAndHandshakeAndAnnouncesItself) {
    FakeServers servers;
    // The fake sends a request of its own when it starts, while the manager is waiting for the
    // answer to initialize. Its id is the string "cfg", whereas the manager's ids are numbers.
    servers.script(
        "fake-tsserver",
        {{"start", {{{"send", {{"jsonrpc", "2.0"}, {"id", "cfg"}, {"method", "workspace/configuration"}}}}}}});
    // Locals are destroyed in reverse order, so the managers go before the fake servers they talk
    // to.
    Managers m;
    StdoutCapture out;
    out.echo_when_done();
    EXPECT_EQ(start(m), kStarted);
    EXPECT_TRUE(run_task(typescript_server_ready(m.typescript)));
    // Payloads are JSON text, so the quotes around typescript belong to the expected string.
    EXPECT_EQ(m.payloads("lsp-server-ready"), (std::vector<std::string>{"\"typescript\"", "\"typescript\""}))
        << "once from the manager, once for the calling window";
    // The plain literals are wrapped in std::string because a braced list in a range-for needs one
    // element type, and T + "..." is already a std::string.
    for (const std::string& line :
         {std::string("[LSP] Starting TypeScript language server..."), T + "Starting typescript-language-server...",
          T + "typescript-language-server found", T + "Server initialized successfully",
          T + "Server started and initialized successfully",
          std::string("[LSP] TypeScript language server started successfully")})
        EXPECT_EQ(out.count_lines(line), 1u) << line;

    // Three messages are due: initialize, initialized and the answer to the fake's own request.
    // This is an ASSERT because the next line indexes the list, which would be out of bounds if it
    // were empty.
    ASSERT_TRUE(eventually([&] { return servers.received("fake-tsserver").size() >= 3; }));
    auto init = json::parse(servers.received("fake-tsserver")[0]);
    EXPECT_EQ(init["id"], 1);
    EXPECT_EQ(init["method"], "initialize");
    // The manager runs inside the test process, so the pid it reports as the client is the test's
    // own.
    EXPECT_EQ(init["params"]["processId"], ::getpid());
    EXPECT_TRUE(init["params"]["rootUri"].is_null());
    EXPECT_EQ(init["params"]["trace"], "off");
    EXPECT_EQ(init["params"]["initializationOptions"], json::object());
    EXPECT_FALSE(init["params"].contains("clientInfo"));
    EXPECT_EQ(init["params"]["capabilities"]["textDocument"]["completion"]["completionItemKind"]["valueSet"].size(),
              25u);
    EXPECT_EQ(received_json(servers, "initialized").size(), 1u);
    // The server's own request is answered, not mistaken for the answer to initialize.
    bool answered = false;
    // The answer is searched for in all messages, as its place relative to initialized is not
    // fixed. The comparison is on raw text, with keys in sorted order: error, id, jsonrpc.
    for (const auto& text : servers.received("fake-tsserver"))
        answered |=
            text ==
            R"({"error":{"code":-32601,"message":"Method not found: workspace/configuration"},"id":"cfg","jsonrpc":"2.0"})";
    EXPECT_TRUE(answered);

    // The probe ran the same program with --version; a second start finds the server and probes nothing.
    EXPECT_EQ(start(m), kStarted);
    // The first start left two payloads and the second adds just one, since no new server came up.
    // The two program starts counted next are one probe and one serving run.
    EXPECT_EQ(m.payloads("lsp-server-ready").size(), 3u);
    EXPECT_EQ(servers.starts("fake-tsserver"), 2u);
    EXPECT_EQ(served_pids(servers).size(), 1u);
}

TEST(TypeScriptManagerTest, AFailedStartLeavesNothingRunningAndNothingStored) {
    FakeServers servers;
    // script tells the fake how to behave, tweak changes the options before the managers are
    // built, and error is the part that start_failure puts behind its fixed prefix.
    struct Case {
        const char* why;
        json script;
        std::function<void(TypeScriptOptions&)> tweak;
        std::string error;
    };
    // The first two cases fail in the probe, the other three in the handshake with a running
    // server. The 300 ms limit must show up in the message as 0.3s. In the last case the fake
    // waits 0.2 seconds after initialize and then exits, so the request is already pending when
    // the pipe closes.
    const Case cases[] = {
        {"npx cannot be run", json::object(),
         [](TypeScriptOptions& o) {
             // A launch holds the serving command first and the probe second. Only the probe is
             // replaced by a path that does not exist, so the error is the system's own for a
             // missing file, number 2.
             o.launch = [] {
                 return TypeScriptLaunch{{"fake-tsserver", {"--stdio"}, std::nullopt, {}},
                                         {"/nonexistent/npx", {"--version"}, std::nullopt, {}}};
             };
         },
         "typescript-language-server not found: No such file or directory (os error 2)" + kNotFoundTail},
        {"the probe exits non-zero", json::object(),
         [](TypeScriptOptions& o) {
             // This probe does run, but writes two lines to stderr and exits with 1. The message
             // must join the lines with a space and add the exit status.
             o.launch = [] {
                 return TypeScriptLaunch{
                     {"fake-tsserver", {"--stdio"}, std::nullopt, {}},
                     {"sh",
                      {"-c", "echo 'npm ERR! canceled' >&2; echo 'npm ERR! see the log' >&2; exit 1"},
                      std::nullopt,
                      {}}};
             };
         },
         "typescript-language-server not found: npm ERR! canceled npm ERR! see the log (exit status: 1)" +
             kNotFoundTail},
        {"initialize is never answered",
         {{"on", {{"initialize", json::array()}}}},
         [](TypeScriptOptions& o) { o.initialize_timeout = std::chrono::milliseconds(300); },
         "Initialize request timed out (0.3s). TypeScript language server may not be available."},
        {"initialize is refused",
         {{"on", {{"initialize", {{{"reply_error", {{"code", 1}, {"message", "boom"}}}}}}}}},
         [](TypeScriptOptions&) {},
         "Initialize failed: boom"},
        {"the server ends before answering",
         {{"on", {{"initialize", {{{"sleep", 0.2}}, {{"exit", 0}}}}}}},
         [](TypeScriptOptions&) {},
         "Initialize request channel closed"},
    };
    for (const auto& c : cases) {
        servers.script("fake-tsserver", c.script);
        auto options = fake_typescript_options();
        c.tweak(options);
        Managers m(options);
        StdoutCapture out;
        out.echo_when_done();
        // The limit of five seconds covers the whole start, so a failure may not hang on a process
        // that is still alive.
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(start(m), start_failure(c.error)) << c.why;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << c.why;
        EXPECT_FALSE(run_task(typescript_server_ready(m.typescript))) << c.why;
        // A pid of -1 means that no server is stored.
        EXPECT_EQ(m.typescript_pid(), -1) << c.why;
        EXPECT_TRUE(m.payloads("lsp-server-ready").empty()) << c.why;
        // The process may end shortly after start has returned, so each pid is polled for up to
        // five seconds instead of being checked once.
        for (pid_t pid : served_pids(servers)) {
            EXPECT_TRUE(eventually([&] { return process_gone(pid); }, std::chrono::seconds(5))) << c.why;
        }
        // The dropping line belongs to a server object, which exists only once a serving process
        // was launched. Cases that stop at the probe have no such pid and skip the check.
        if (!served_pids(servers).empty()) {
            EXPECT_EQ(out.count_lines(T + "TypeScriptServer dropping"), 1u) << c.why;
        }
    }
}

TEST(TypeScriptManagerTest, DocumentsOpenOnceAndTheirVersionsRise) {
    FakeServers servers;
    servers.script("fake-tsserver", json::object());
    Managers m;
    // Before a start the sync must return an error, so the optional is dereferenced directly.
    EXPECT_EQ(describe_lsp_error(*sync(m, "file:///w/a.ts", "x")), "Language server not started");
    ASSERT_EQ(start(m), kStarted);
    // The first pair is spelled out so that the element type can be deduced; the bare braces after
    // it take the same type. a.ts is synced three times with b.js in between, to show that
    // versions are counted per document.
    for (auto [uri, text] : {std::pair{"file:///w/a.ts", "let a = 1;"},
                             {"file:///w/a.ts", "let a = 2;"},
                             {"file:///w/b.js", "b();"},
                             {"file:///w/a.ts", ""}})
        EXPECT_FALSE(sync(m, uri, text)) << uri;
    // Six messages are the two of the handshake plus one for each sync. The sync refused before
    // the start sends nothing later.
    ASSERT_TRUE(eventually([&] { return servers.received("fake-tsserver").size() == 6; }));
    const auto r = servers.received("fake-tsserver");
    // The first two messages, initialize and initialized, are skipped. a.ts goes through versions
    // 1, 2 and 3 while b.js opens at 1, and the language id follows the file extension. A change
    // carries the full new text, and an empty text is still sent as a change.
    EXPECT_EQ(
        std::vector<std::string>(r.begin() + 2, r.end()),
        (std::vector<std::string>{
            R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"languageId":"typescript","text":"let a = 1;","uri":"file:///w/a.ts","version":1}}})",
            R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"contentChanges":[{"text":"let a = 2;"}],"textDocument":{"uri":"file:///w/a.ts","version":2}}})",
            R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"languageId":"javascript","text":"b();","uri":"file:///w/b.js","version":1}}})",
            R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"contentChanges":[{"text":""}],"textDocument":{"uri":"file:///w/a.ts","version":3}}})",
        }));
}

TEST(TypeScriptManagerTest, CompletionAnswersBecomeItemsOrTheirErrors) {
    FakeServers servers;
    // This is the expected item when only the label is usable. A missing kind and a kind of -3
    // both become 1, and documentation that is the number 5 becomes null.
    const std::string pop =
        R"({"detail":null,"documentation":null,"insert_text":null,"kind":1,"label":"pop","sort_text":null})";
    struct Case {
        const char* why;
        json actions;
        std::string answer;
    };
    // Markup documentation is reduced to its value, and filterText is dropped. A null result is an
    // error, not an empty list, and one item without a label fails the whole answer, the valid
    // item included. The raw strings with the delimiter j hold the text push() followed by a
    // quote, which would end a plain raw string early.
    const Case cases[] = {
        {"a bare list of items",
         {{{"reply",
            {{{"label", "push"},
              {"kind", 2},
              {"detail", "d"},
              {"documentation", {{"kind", "markdown"}, {"value", "doc"}}},
              {"insertText", "push()"},
              {"sortText", "1"},
              {"filterText", "ignored"}},
             {{"label", "pop"}, {"kind", -3}, {"documentation", 5}}}}}},
         R"({"success":true,"message":"Retrieved 2 completion items","error":null,"data":{"is_incomplete":false,"items":[)"
         R"j({"detail":"d","documentation":"doc","insert_text":"push()","kind":2,"label":"push","sort_text":"1"},)j" +
             pop + "]}}"},
        {"an incomplete list",
         {{{"reply", {{"isIncomplete", true}, {"items", {{{"label", "pop"}}}}}}}},
         R"({"success":true,"message":"Retrieved 1 completion items","error":null,"data":{"is_incomplete":true,"items":[)" +
             pop + "]}}"},
        {"a null result",
         {{{"reply", nullptr}}},
         R"({"success":false,"message":null,"error":"Completion request failed: Protocol error: Failed to parse completions: Completion items is not an array","data":null})"},
        {"an item without a label",
         {{{"reply", {{{"label", "ok"}}, {{"kind", 1}}}}}},
         R"({"success":false,"message":null,"error":"Completion request failed: Protocol error: Failed to parse completions: Completion item missing label","data":null})"},
        {"an error answer",
         {{{"reply_error", {{"code", -32603}, {"message", "tsserver died"}}}}},
         R"({"success":false,"message":null,"error":"Completion request failed: Protocol error: Completion failed: tsserver died","data":null})"},
        {"no answer in time", json::array(),
         R"({"success":false,"message":null,"error":"Completion request failed: Protocol error: Completion request timed out","data":null})"},
    };
    for (const auto& c : cases) {
        // Setting the script also begins a new record of received messages; the check below for
        // exactly one completion request relies on that in each round.
        servers.script("fake-tsserver", {{"on", {{"textDocument/completion", c.actions}}}});
        auto options = fake_typescript_options();
        // The short limit is there for the case with an empty action list, where the fake never
        // replies and the full time is waited out.
        options.completion_timeout = std::chrono::milliseconds(300);
        Managers m(options);
        ASSERT_EQ(start(m), kStarted) << c.why;
        EXPECT_EQ(complete(m, "file:///a.ts", 3, 7), c.answer) << c.why;
        ASSERT_TRUE(eventually([&] { return received_json(servers, "textDocument/completion").size() == 1; })) << c.why;
        // The id is 2 because initialize used 1 and initialized is a notification, which has no
        // id.
        EXPECT_EQ(
            received_json(servers, "textDocument/completion")[0].dump(),
            R"({"id":2,"jsonrpc":"2.0","method":"textDocument/completion","params":{"position":{"character":7,"line":3},"textDocument":{"uri":"file:///a.ts"}}})")
            << c.why;
        // The manager is passed as a parameter, not captured: a coroutine copies its parameters
        // into its own frame, while captures live in the lambda object. slot holds the lock while
        // the size is read.
        auto pending = [](std::shared_ptr<LspManager> t) -> kestrel::Task<std::size_t> {
            auto slot = co_await t->server->lock();
            co_return (*slot)->pending_requests->size();
        };
        // The count must be zero after a timeout too, where no reply arrives to remove the entry.
        EXPECT_EQ(run_task(pending(m.typescript)), 0u) << c.why << ": no reply slot stays behind";
    }
}

TEST(TypeScriptManagerTest, TheCacheKeysOnTheDocumentAndItsVersionAndTheThrottleAnswersEmpty) {
    FakeServers servers;
    servers.script("fake-tsserver", {{"on", {{"textDocument/completion", {{{"reply", {{{"label", "x"}}}}}}}}}});
    const std::string one_item =
        R"({"success":true,"message":"Retrieved 1 completion items","error":null,"data":{"is_incomplete":false,"items":[{"detail":null,"documentation":null,"insert_text":null,"kind":1,"label":"x","sort_text":null}]}})";
    {
        // The inner scope ends these managers before the script is set again, so their traffic
        // stays apart from the throttle part.
        Managers m;
        ASSERT_EQ(start(m), kStarted);
        ASSERT_FALSE(sync(m, "file:///a.ts", "a."));
        auto asked = [&] { return received_json(servers, "textDocument/completion").size(); };
        EXPECT_EQ(complete(m, "file:///a.ts", 3, 7), one_item);
        EXPECT_EQ(complete(m, "file:///a.ts", 3, 7), one_item);
        EXPECT_EQ(asked(), 1u) << "the second came from the cache";
        // The position is the same as before and only the document differs, so a cache keyed on
        // position alone would wrongly answer here.
        EXPECT_EQ(complete(m, "file:///b.ts", 3, 7), one_item);
        EXPECT_TRUE(eventually([&] { return asked() == 2; })) << "another document is asked for";
        // The second sync raises a.ts to version 2, so the answer stored for version 1 at the same
        // position may no longer be used.
        ASSERT_FALSE(sync(m, "file:///a.ts", "a.b"));
        EXPECT_EQ(complete(m, "file:///a.ts", 3, 7), one_item);
        EXPECT_TRUE(eventually([&] { return asked() == 3; })) << "a change empties the cache";
    }
    // The same script is set again to begin a new record: three requests were counted above, yet
    // the end of this test expects one.
    servers.script("fake-tsserver", {{"on", {{"textDocument/completion", {{{"reply", {{{"label", "x"}}}}}}}}}});
    auto options = fake_typescript_options();
    // Thirty seconds is far longer than the test takes, so the second request surely falls inside
    // the throttle. It asks for another position, 2:2 after 1:1, so that the cache cannot answer
    // it.
    options.throttle = std::chrono::seconds(30);
    Managers m(options);
    ASSERT_EQ(start(m), kStarted);
    EXPECT_EQ(complete(m, "file:///a.ts", 1, 1), one_item);
    EXPECT_EQ(
        complete(m, "file:///a.ts", 2, 2),
        R"({"success":true,"message":"Retrieved 0 completion items","error":null,"data":{"is_incomplete":true,"items":[]}})");
    // A request that should not be sent cannot be waited for, so a stray one gets 100 ms to show
    // up in the record before the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(received_json(servers, "textDocument/completion").size(), 1u) << "the throttled request was not sent";
}

TEST(TypeScriptManagerTest, AStopEndsTheServerAndADeadServerIsStartedAgain) {
    FakeServers servers;
    servers.script("fake-tsserver", json::object());
    Managers m;
    const std::string stopped =
        R"({"success":true,"message":"TypeScript language server stopped successfully","error":null,"data":null})";
    {
        StdoutCapture out;
        out.echo_when_done();
        // Stopping with no server running still reports success, but must print none of the
        // shutdown lines.
        EXPECT_EQ(stop(m), stopped);
        EXPECT_EQ(out.occurrences("[TypeScript LSP] Shutting down"), 0u) << "nothing to stop";
        EXPECT_EQ(out.occurrences("[LSP] TypeScript language server stopped"), 0u) << "nothing to stop";
    }
    ASSERT_EQ(start(m), kStarted);
    const pid_t first = m.typescript_pid();
    // SIGKILL cannot be caught, so the server ends without any shutdown exchange and the manager
    // still holds it.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    StdoutCapture out;
    out.echo_when_done();
    // Once this line is out, the manager has seen the server's output close. The request that
    // follows then meets a broken pipe instead of racing with the dying process.
    ASSERT_TRUE(out.wait_for_line(T + "Language server closed connection"));
    EXPECT_EQ(
        complete(m, "file:///a.ts", 0, 0),
        R"j({"success":false,"message":null,"error":"Completion request failed: Protocol error: Failed to write to language server stdin: Broken pipe (os error 32)","data":null})j");
    // This start finds a stored server whose process has ended. It must name the signal in the log
    // and launch a new process instead of reporting the old one as running.
    ASSERT_EQ(start(m), kStarted);
    EXPECT_EQ(out.count_lines("[LSP] TypeScript language server has exited (signal: 9 (SIGKILL)), starting it again"),
              1u);
    const pid_t second = m.typescript_pid();
    EXPECT_NE(second, first);

    StdoutCapture stop_out;
    stop_out.echo_when_done();
    EXPECT_EQ(stop(m), stopped);
    EXPECT_TRUE(eventually([&] { return process_gone(second); }, std::chrono::seconds(5)));
    EXPECT_FALSE(run_task(typescript_server_ready(m.typescript)));
    auto lines = stop_out.lines();
    // For a line that is missing, at returns lines.size(), one past the last index.
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(at(T + "Shutting down language server..."), at(T + "Language server shut down"));
    EXPECT_LT(at(T + "Language server shut down"), at("[LSP] TypeScript language server stopped"));
    EXPECT_LT(at("[LSP] TypeScript language server stopped"), at(T + "TypeScriptServer dropping"));
    // This bound proves that the last line was printed. Each earlier line has a smaller index by
    // the chain of comparisons above, so it was printed as well.
    EXPECT_LT(at(T + "TypeScriptServer dropping"), static_cast<std::ptrdiff_t>(lines.size()));
}

}  // namespace
}  // namespace talvoro::lsp
