// The generic manager against the scripted fake server: the launch table and where it finds bundled servers,
// the initialize request and the status its answer sets, one process per language, the output reader's rules,
// sends to servers that are gone, restarts and stops.

#include "lsp/generic_lsp_reader.hpp"
#include "lsp/launch_config.hpp"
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

const std::string G = "[Generic LSP] ";

// From the build, not __FILE__: a compiler cache may make that relative to the build folder.
std::string fake_script_path() { return TALVORO_FAKE_LSP_SCRIPT; }

// The request the manager should send, compared byte for byte. The keys are in alphabetical order,
// and processId is the test's own pid because the manager runs inside the test process.
std::string initialize_text() {
    return R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{"textDocument":{"completion":)"
           R"({"completionItem":{"documentationFormat":["markdown","plaintext"],"snippetSupport":true}},"hover":)"
           R"({"contentFormat":["markdown","plaintext"]},"signatureHelp":{"signatureInformation":)"
           R"({"documentationFormat":["markdown","plaintext"]}}}},"clientInfo":{"name":"Talvoro","version":"1.0.0"},)"
           R"("processId":)" +
           std::to_string(::getpid()) + "}}";
}

kestrel::Result<void> start(const Managers& m, const std::string& language) {
    return run_task(start_generic_lsp_server(m.generic, language));
}
kestrel::Result<void> send(const Managers& m, const std::string& language, const std::string& text) {
    return run_task(send_to_generic_lsp_server(m.generic, language, text));
}
// Returns a map of its own for each call, so the [] used on it in the tests can add an empty entry
// without touching the manager.
std::map<std::string, std::string> statuses(const Managers& m) { return run_task(generic_lsp_statuses(m.generic)); }

// The last resort after the three folders is the bare program name. gopls lies in two folders to
// show which one wins, rust-analyzer in just one.
TEST(GenericConfigTest, FindsBundledServersInTheThreeFoldersInOrder) {
    Scratch scratch;
    const auto res = scratch / "res", data = scratch / "data", exe = scratch / "exe", empty = scratch / "empty";
    for (const auto& d : {res, data, exe, empty}) std::filesystem::create_directories(d);
    write_file(res / "gopls", "x", true);
    write_file(exe / "gopls", "x", true);  // loses to the resource folder
    write_file(data / "rust-analyzer", "x", true);

    struct Case {
        const char* why;
        bool handle;
        std::filesystem::path res, data, exe;
        std::string go, rust;
        std::vector<std::string> lines;
    };
    // In the first case Go comes from res although exe has gopls too. In the second res and data
    // are empty, so exe gives gopls and rust-analyzer falls back to its bare name. Without a
    // handle no folder is used, not even exe, which is given through the options and not the
    // handle, and a single line replaces the two.
    const Case cases[] = {
        {"resource folder first, then the local data folder",
         true,
         res,
         data,
         exe,
         (res / "gopls").string(),
         (data / "rust-analyzer").string(),
         {G + "Configured Go with bundled binary: " + (res / "gopls").string(),
          G + "Configured Rust with bundled binary: " + (data / "rust-analyzer").string()}},
        {"the executable's folder last",
         true,
         empty,
         empty,
         exe,
         (exe / "gopls").string(),
         "rust-analyzer",
         {G + "Configured Go with bundled binary: " + (exe / "gopls").string(),
          G + "Using system rust-analyzer (bundled not found)"}},
        {"nothing bundled",
         true,
         "",
         empty,
         empty,
         "gopls",
         "rust-analyzer",
         {G + "Using system gopls (bundled not found)", G + "Using system rust-analyzer (bundled not found)"}},
        {"no handle",
         false,
         res,
         data,
         exe,
         "gopls",
         "rust-analyzer",
         {G + "No app handle available, using system binaries"}},
    };
    for (const auto& c : cases) {
        auto [fake, app] = talvoro::testing::make_fake_app();
        fake->resource_dir_ = c.res;
        fake->local_data_dir_ = c.data;
        GenericLspOptions options;
        // Without this the manager would look in the folder of the real test binary, where
        // installed servers could change the result.
        options.exe_dir = [dir = c.exe] { return std::optional<std::filesystem::path>(dir); };
        GenericLspManager manager(options);
        if (c.handle) manager.set_app_handle(app);
        StdoutCapture out;
        out.echo_when_done();
        configure_generic_lsp_servers(manager);
        auto lines = out.lines();
        auto table = manager.config_table();
        EXPECT_EQ(table["go"].command, c.go) << c.why;
        EXPECT_TRUE(table["go"].args.empty()) << c.why;
        EXPECT_EQ(table["rust"].command, c.rust) << c.why;
        EXPECT_EQ(lines, c.lines) << c.why;
        // No bundled TypeScript server in these folders: npx, which may use only an installed one.
        EXPECT_EQ(table["typescript"].command, "npx") << c.why;
        EXPECT_EQ(table["typescript"].args,
                  (std::vector<std::string>{"--no", "--", "typescript-language-server", "--stdio"}));
        EXPECT_EQ(table["javascript"].args, table["typescript"].args);
        // The four rows looked up above, and no more. A missing row would have been added by [],
        // but would have failed its own check.
        EXPECT_EQ(table.size(), 4u);
    }
}

// Keeps the default options, so the manager looks in the real folder of the test binary. No handle
// is set: Go and Rust would fall back to system programs here, but the TypeScript row is found all
// the same.
TEST(GenericConfigTest, TheTypeScriptRowRunsTheInstalledServerWhenThereIsOne) {
    auto exe_dir = LaunchContext::current().exe_dir;
    const auto cli = language_server_dir(*exe_dir) / "node_modules/typescript-language-server/lib/cli.mjs";
    // Both node and the server's script have to be there, as the row runs the script through that
    // node. Without them the test is skipped, not failed.
    if (!std::filesystem::exists(*exe_dir / "node") || !std::filesystem::exists(cli))
        GTEST_SKIP() << "the language servers are not installed beside the test binary";
    GenericLspManager manager;
    configure_generic_lsp_servers(manager);
    auto row = manager.config_table()["typescript"];
    EXPECT_EQ(row.command, (*exe_dir / "node").string());
    EXPECT_EQ(row.args, (std::vector<std::string>{cli.string(), "--stdio"}));
}

// Here the manager writes initialize itself as part of the start, where the proxy connections
// leave it to the client. The answer is passed on as an event and also sets the status.
TEST(GenericManagerTest, SendsInitializeFirstAndItsAnswerMakesTheServerReady) {
    FakeServers servers;
    servers.script("fake-generic", json::object());
    Managers m;
    m.use("fakels", "fake-generic");
    StdoutCapture out;
    out.echo_when_done();
    ASSERT_TRUE(start(m, "fakels"));
    ASSERT_TRUE(eventually([&] { return !servers.received("fake-generic").empty(); }));
    EXPECT_EQ(servers.received("fake-generic")[0], initialize_text());
    for (const std::string& line :
         {G + "Starting fakels language server with command: fake-generic", G + "Command args: []",
          G + "Sent message to fakels server: " + initialize_text(), G + "fakels language server started successfully"})
        EXPECT_EQ(out.count_lines(line), 1u) << line;
    EXPECT_EQ(m.payloads("lsp-server-ready"), std::vector<std::string>{"\"fakels\""});

    ASSERT_TRUE(m.fake->wait_for_events("lsp-notification", 1, std::chrono::seconds(10)));
    const auto event = m.fake->events_named("lsp-notification")[0];
    // The server's answer is carried as a string inside the payload, so its quotes are escaped and
    // its own key order is kept.
    EXPECT_EQ(event.payload_json,
              R"({"language":"fakels","message":"{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"capabilities\":{}}}",)"
              R"("event_type":"notification"})");
    EXPECT_TRUE(eventually([&] { return run_task(generic_lsp_is_ready(m.generic, "fakels")); }));
    EXPECT_EQ(statuses(m), (std::map<std::string, std::string>{{"fakels", "ready"}}));

    // A second start finds it running.
    ASSERT_TRUE(start(m, "fakels"));
    EXPECT_EQ(out.count_lines(G + "fakels server already running, skipping startup"), 1u);
    EXPECT_EQ(servers.starts("fake-generic"), 1u);
}

TEST(GenericManagerTest, AnErrorAnswerOrNoAnswerSetsTheStatus) {
    FakeServers servers;
    servers.script("fake-generic",
                   {{"on", {{"initialize", {{{"reply_error", {{"code", -32603}, {"message", "no workspace"}}}}}}}}});
    // An empty list of steps replaces the default answer, so this server reads initialize and says
    // nothing.
    servers.script("fake-other", {{"on", {{"initialize", json::array()}}}});
    Managers m;
    m.use("failing", "fake-generic");
    m.use("silent", "fake-other");
    ASSERT_TRUE(start(m, "failing"));
    ASSERT_TRUE(start(m, "silent"));
    // The message of the error answer becomes the status, after "error: "; its code is left out.
    EXPECT_TRUE(eventually([&] { return statuses(m)["failing"] == "error: no workspace"; })) << statuses(m)["failing"];
    // Without an answer the server counts as starting, and so as not ready.
    EXPECT_EQ(statuses(m)["silent"], "starting");
    EXPECT_FALSE(run_task(generic_lsp_is_ready(m.generic, "silent")));
    EXPECT_FALSE(run_task(generic_lsp_is_ready(m.generic, "nothing")));
}

TEST(GenericManagerTest, StartFailuresLeaveTheTableAsItWas) {
    Managers m;
    m.use("bad", "/nonexistent/server");
    StdoutCapture out;
    out.echo_when_done();
    struct Case {
        const char* language;
        const char* error;
    };
    // The first two languages have no row in this table and fail before a spawn is tried. The
    // third has a row but no such program, and its error names the command that was tried.
    for (const Case& c : {Case{"python", "No configuration found for language: python"},
                          Case{"Go", "No configuration found for language: Go"},
                          Case{"bad",
                               "Failed to spawn bad server: No such file or directory (os error 2) (command: "
                               "/nonexistent/server)"}}) {
        auto r = start(m, c.language);
        ASSERT_FALSE(r) << c.language;
        EXPECT_EQ(r.message(), c.error);
    }
    EXPECT_EQ(out.count_lines(G + "Error spawning bad server with command '/nonexistent/server': No such file or "
                                  "directory (os error 2)"),
              1u);
    EXPECT_TRUE(run_task(generic_lsp_languages(m.generic)).empty());
    EXPECT_TRUE(m.payloads("lsp-server-ready").empty());
}

TEST(GenericManagerTest, AnEmptyTableIsFilledOnlyWhenThereIsAHandle) {
    Scratch scratch;
    // The link puts the fake under the name gopls in the folder given as the executable's, where
    // the manager looks for a bundled server. The fake then follows the script written for gopls.
    std::filesystem::create_symlink(fake_script_path(), scratch / "gopls");
    FakeServers servers;
    servers.script("gopls", json::object());
    GenericLspOptions options;
    options.exe_dir = [dir = scratch.path()] { return std::optional<std::filesystem::path>(dir); };
    auto [fake, app] = talvoro::testing::make_fake_app();
    auto manager = std::make_shared<GenericLspManager>(options);

    // The manager has neither rows nor a handle yet, so the start fails. Once the handle is set,
    // the same call fills the table by itself, without a call to configure_generic_lsp_servers in
    // the test.
    auto r = run_task(start_generic_lsp_server(manager, "go"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "No configuration found for language: go");
    manager->set_app_handle(app);
    StdoutCapture out;
    out.echo_when_done();
    ASSERT_TRUE(run_task(start_generic_lsp_server(manager, "go")));
    EXPECT_EQ(out.count_lines(G + "Configured Go with bundled binary: " + (scratch / "gopls").string()), 1u);
    EXPECT_TRUE(eventually([&] { return servers.starts("gopls") == 1; }));
    run_task(stop_generic_lsp_server(manager, "go"));
}

// Unlike FrameReader, which stops at the first error, this reader carries on after bad input.
// Stray text, the length abc and the junk line are passed over, length 0 gives an empty message,
// and a header line that is not UTF-8 does not spoil its frame. The body of two bad bytes gives no
// event, and the frame after it is still found. Content-Length:7 counts here, though FrameReader
// wants a space after the colon.
TEST(GenericManagerTest, TheOutputReaderPassesMessagesOnAndSkipsWhatIsNotOne) {
    FakeServers servers;
    // Every piece but the good frames is something the reader must pass over; the error output comes first and
    // is far more than a pipe holds.
    const std::string raw = std::string("Content-Type: x\r\nContent-Length: 5\r\n\r\nhello") + "stray text\n" +
                            "Content-Length: abc\r\n" + "Content-Length: 0\r\n\r\n" +
                            "Content-Length: 5\r\nContent-Type: y\r\n\r\nworld" +
                            "Content-Length: 4\r\n\u00f0\r\n\r\nnext" + "\u00ff\u00fe junk\n" +
                            "Content-Length: 2\r\n\r\n\u00ff\u00fe" + "Content-Length:7\r\n\r\nlast!!!";
    // The 300000 bytes of error output come first, so a manager that did not drain stderr would
    // leave the server stuck before its first frame. The empty list for initialize keeps an answer
    // out of the messages that are compared.
    servers.script("fake-generic",
                   {{"start", {{{"stderr_bytes", 300000}}, {{"raw", raw}}, {{"sleep", 0.2}}, {{"exit", 0}}}},
                    {"on", {{"initialize", json::array()}}}});
    Managers m;
    m.use("raw", "fake-generic");
    StdoutCapture out;
    out.echo_when_done();
    OutputCapture err(2);
    ASSERT_TRUE(start(m, "raw"));
    // The reader logs this line when it ends, so the events gathered below are complete.
    ASSERT_TRUE(out.wait_for_line(G + "Stdout reader for raw terminated", 1, std::chrono::seconds(10)));
    std::vector<std::string> messages;
    for (const auto& e : m.fake->events_named("lsp-notification")) messages.push_back(e.payload()["message"]);
    EXPECT_EQ(messages, (std::vector<std::string>{"hello", "", "world", "next", "last!!!"}));
    EXPECT_EQ(out.count_lines(G + "Received from raw: hello"), 1u);
    EXPECT_GT(err.occurrences(G + "raw stderr: "), 0u);
    // Its output has ended: it stays registered, and says it can no longer answer.
    EXPECT_EQ(statuses(m), (std::map<std::string, std::string>{{"raw", "stopped"}}));
}

TEST(GenericManagerTest, ASendReachesTheServerWholeAndAServerThatIsGoneIsStartedAgain) {
    FakeServers servers;
    servers.script("fake-generic", json::object());
    Managers m;
    m.use("fakels", "fake-generic");
    StdoutCapture out;
    out.echo_when_done();
    ASSERT_TRUE(start(m, "fakels"));
    const std::string text = R"({"jsonrpc":"2.0","method":"note","params":{"text":"é ü 漢"}})";
    ASSERT_TRUE(send(m, "fakels", text));
    ASSERT_TRUE(eventually([&] { return servers.received("fake-generic").size() == 2; }));
    EXPECT_EQ(servers.received("fake-generic")[1], text) << "framed with its length in bytes";
    EXPECT_EQ(out.count_lines(G + "Sent message to fakels server: " + text), 1u);

    auto missing = send(m, "nothing", text);
    EXPECT_EQ(missing.message(), "Language server not found for: nothing");

    const pid_t pid = m.generic_pid("fakels");
    // Killed from outside, so the manager has to find out for itself, which it need not do after a
    // stop of its own.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The reader's line alone may be an earlier test's late reader; the pipe is closed once the process is dead.
    ASSERT_TRUE(eventually([&] { return process_gone(pid); }, std::chrono::seconds(5)));
    ASSERT_TRUE(out.wait_for_line(G + "Stdout reader for fakels terminated"));
    // A send to a dead server fails and does not restart it. That is left to the next start.
    auto gone = send(m, "fakels", text);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.message(), "Failed to write to fakels server: Broken pipe (os error 32)");

    // The dead server is still registered. This start sees that its process has ended, logs how,
    // and puts a new one in its place.
    ASSERT_TRUE(start(m, "fakels"));
    EXPECT_EQ(out.count_lines(G + "fakels server has exited (signal: 9 (SIGKILL)), starting it again"), 1u);
    EXPECT_NE(m.generic_pid("fakels"), pid);
    // The script is not written again in between, so the log still has the first start and the
    // count is 2.
    EXPECT_TRUE(eventually([&] { return servers.starts("fake-generic") == 2; }));
}

TEST(GenericManagerTest, AStopKillsTheServerAtOnceAndAStopOfNothingSaysNothing) {
    FakeServers servers;
    servers.script("fake-generic", json::object());
    Managers m;
    m.use("fakels", "fake-generic");
    ASSERT_TRUE(start(m, "fakels"));
    const pid_t pid = m.generic_pid("fakels");
    StdoutCapture out;
    out.echo_when_done();
    run_task(stop_generic_lsp_server(m.generic, "nothing"));
    // The server's own readers may still be logging their start; the stop of nothing adds no line of its own.
    EXPECT_EQ(out.occurrences("nothing"), 0u);
    run_task(stop_generic_lsp_server(m.generic, "fakels"));
    EXPECT_EQ(out.count_lines(G + "fakels language server stopped"), 1u);
    EXPECT_TRUE(eventually([&] { return process_gone(pid); }, std::chrono::seconds(5)));
    // A stop removes the language, while a server whose output ended by itself stays listed as
    // stopped.
    EXPECT_TRUE(run_task(generic_lsp_languages(m.generic)).empty());
}

TEST(GenericStatusTest, OnlyTheExactAnswerToInitializeSettlesIt) {
    struct Case {
        const char* message;
        std::optional<std::string> status;
    };
    // The answer must have the number 1 as its id and hold a result or an error. 4294967297 is
    // 2^32 + 1, which would turn into 1 if cut to 32 bits; the string "1" is a different id; and
    // an id of 1 beside a method is a request from the server, which numbers its requests on its
    // own.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}})", "ready"},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"bad"}})", "error: bad"},
        {R"({"jsonrpc":"2.0","id":4294967297,"result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":"1","result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":1,"method":"workspace/configuration"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":2,"result":{}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = status_after(c.message);
        EXPECT_EQ(s ? std::optional<std::string>(status_text(*s)) : std::nullopt, c.status) << c.message;
    }
}

}  // namespace
}  // namespace talvoro::lsp
