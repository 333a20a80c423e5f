// The 19 language-server commands through the real dispatcher: their JSON in and out as a table, then each
// family driving the scripted fake server end to end.

#include "manager_fixture.hpp"
#include "support/output_capture.hpp"

#include <gtest/gtest.h>

namespace talvoro::lsp {
namespace {

using namespace testing;
using nlohmann::json;
using talvoro::testing::call_command;
using talvoro::testing::StdoutCapture;

// Both arguments are pasted in as they are: the message must need no JSON escaping, and the data
// must already be JSON text. The field order matters, since answers are compared as strings.
std::string ok(const std::string& message, const std::string& data = "null") {
    return R"({"success":true,"message":")" + message + R"(","error":null,"data":)" + data + "}";
}
// The ordered variant keeps the fields as written here, where plain json would sort "data" to the
// front. Going through dump also escapes quotes in the error text.
std::string failed(const std::string& error) {
    return nlohmann::ordered_json{{"success", false}, {"message", nullptr}, {"error", error}, {"data", nullptr}}.dump();
}

// One command call and the exact text it must return.
struct Case {
    const char* command;
    std::string payload;
    // Tells whether the command ran, not whether it succeeded. A command that runs and fails still
    // answers true here, with "success":false in its JSON; false is for calls refused while their
    // arguments are decoded, whose answer is a bare error string.
    bool ok;
    std::string answer;  // the answer's JSON text, or the error string
};

// Runs the cases in order against one app, so a later case sees the servers and documents that
// earlier ones left behind. A failed ASSERT leaves only this helper, and the calling test goes on.
void run_cases(const kestrel::AppHandle& app, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = call_command(app, c.command, c.payload);
        ASSERT_TRUE(r) << c.command;
        EXPECT_EQ(r->ok, c.ok) << c.command << " " << c.payload << ": " << r->text;
        EXPECT_EQ(r->text, c.answer) << c.command << " " << c.payload;
    }
}

std::string message_arg(const std::string& language, const json& message) {
    // The message is dumped twice, because the command takes it as a string holding JSON: {"id":1}
    // travels as "{\"id\":1}".
    return json{{"request", {{"language", language}, {"message", message.dump()}}}}.dump();
}

// Line and character are json values rather than integers so that cases can pass what a request
// must not contain, such as 5.0, -1 or "2". Without the uri the whole textDocument object is
// absent, not just empty.
json completion_message(const json& line, const json& character, bool with_uri = true) {
    json params = {{"position", {{"line", line}, {"character", character}}}};
    if (with_uri) params["textDocument"] = {{"uri", "file:///a.ts"}};
    return {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "textDocument/completion"}, {"params", params}};
}

TEST(LspCommandsTest, AnswerEachCaseWithoutAServer) {
    Managers m;
    // Shared by the legacy requests turned down before any manager is asked: text that is no JSON,
    // a language other than TypeScript or JavaScript, a missing method, or a position that is not
    // a plain non-negative integer.
    const std::string invalid = failed("Invalid or unsupported LSP request format");
    // A completion giving this answer has passed every format check and got as far as the manager,
    // which has no server running.
    const std::string not_started = failed("Completion request failed: Language server not started");
    // Stopping is a success even though nothing was started, so callers need not check first.
    const std::string ts_stopped = ok("TypeScript language server stopped successfully");
    // The compatibility commands run into the generic manager's wording, which differs from the
    // TypeScript manager's "not started" above.
    const std::string not_found =
        failed("Failed to send message to typescript server: Language server not found for: typescript");
    // Requests may come as objects or as arrays in field order, so ["go"] equals
    // {"language":"go"}, and unknown fields are ignored. The generic manager matches names
    // exactly: "go" is configured, "Go" is not, while the TypeScript commands accept "JAVASCRIPT".
    // A typed line is refused from 4294967296 on, one past the largest u32. The legacy message is
    // checked by number kind instead: 5.0 is dumped with its decimal point and refused, and the
    // 5e0 case is written by hand because dump would not produce that spelling.
    run_cases(
        m.app,
        {
            // The generic manager's commands.
            {"lsp_get_supported_languages", "{}", true,
             ok("Supported languages retrieved", R"({"languages":["go","rust"]})")},
            {"lsp_get_status", "{}", true,
             ok("LSP status retrieved", R"({"active_count":0,"active_servers":[],"servers":{}})")},
            {"lsp_is_ready", R"({"request":{"language":"go"}})", true,
             ok("go server ready status checked", R"({"language":"go","ready":false})")},
            {"lsp_stop_server", R"({"request":["go"]})", true, ok("go language server stopped successfully")},
            {"lsp_stop_all_servers", "{}", true, ok("All language servers stopped successfully")},
            {"lsp_send_message", R"({"request":{"language":"go","message":"{}"}})", true,
             failed("Failed to send message to go server: Language server not found for: go")},
            {"lsp_send_message", R"({"request":{"language":"go","message":{"a":1}}})", false,
             "invalid args `request` for command `lsp_send_message`: invalid type: map, expected a string"},
            {"lsp_send_message", R"({"request":["go"]})", false,
             "invalid args `request` for command `lsp_send_message`: invalid length 1, expected struct "
             "LspMessageRequest "
             "with 2 elements"},
            {"lsp_start_server", R"({"request":["python"]})", true,
             failed("Failed to start python server: No configuration found for language: python")},
            {"lsp_start_server", R"({"request":{"language":"Go","other":1}})", true,
             failed("Failed to start Go server: No configuration found for language: Go")},
            {"lsp_start_server", R"({"request":{}})", false,
             "invalid args `request` for command `lsp_start_server`: missing field `language`"},
            // The TypeScript manager's commands.
            {"get_lsp_servers", "{}", true, "[]"},
            {"get_lsp_status", "{}", true,
             ok("LSP status retrieved", R"({"servers":{"typescript":"not_started"},"typescript_ready":false})")},
            {"update_typescript_document",
             R"({"request":{"language":"javascript","uri":"file:///a.js","content":"x"}})", true,
             failed("Failed to update document: Language server not started")},
            {"update_typescript_document", R"({"request":["typescript","file:///a.ts"]})", false,
             "invalid args `request` for command `update_typescript_document`: invalid length 2, expected struct "
             "LspUpdateDocumentRequest with 3 elements"},
            {"get_typescript_completions", R"({"request":{"language":"typescript","uri":"u","line":1,"character":2}})",
             true, not_started},
            {"get_typescript_completions", R"({"request":["typescript","u",1,2,null]})", true, not_started},
            {"get_typescript_completions",
             R"({"request":{"language":"typescript","uri":"u","line":4294967296,"character":2}})", false,
             "invalid args `request` for command `get_typescript_completions`: invalid value: integer `4294967296`, "
             "expected u32"},
            {"get_typescript_completions", R"({"request":{"language":"ts","uri":"u","line":-1,"character":2}})", false,
             "invalid args `request` for command `get_typescript_completions`: invalid value: integer `-1`, expected "
             "u32"},
            {"spawn_language_server", R"({"language":"ts"})", true,
             failed("Language server not yet supported for: ts. Currently only TypeScript/JavaScript is supported.")},
            {"spawn_language_server", R"({"language":""})", true,
             failed("Language server not yet supported for: . Currently only TypeScript/JavaScript is supported.")},
            {"spawn_language_server", R"({"language":5})", false,
             "invalid args `language` for command `spawn_language_server`: invalid type: integer `5`, expected a "
             "string"},
            {"shutdown_language_server", R"({"language":"Python"})", true,
             failed("Language server not supported for: Python")},
            {"shutdown_language_server", R"({"language":"JAVASCRIPT"})", true, ts_stopped},
            {"stop_typescript_server", "{}", true, ts_stopped},
            // The legacy request: only a well-formed completion reaches the manager.
            {"send_lsp_request", message_arg("typescript", {{"method", "textDocument/hover"}}), true,
             failed("LSP method 'textDocument/hover' not yet supported")},
            {"send_lsp_request", R"({"request":["TypeScript","not json"]})", true, invalid},
            {"send_lsp_request", message_arg("python", completion_message(1, 2)), true, invalid},
            {"send_lsp_request", message_arg("typescript", {{"id", 1}}), true, invalid},
            {"send_lsp_request", message_arg("typescript", completion_message(5.0, 2)), true, invalid},
            {"send_lsp_request", message_arg("typescript", completion_message(-1, 2)), true, invalid},
            {"send_lsp_request", message_arg("typescript", completion_message(1, "2")), true, invalid},
            {"send_lsp_request", message_arg("typescript", completion_message(1, 2, false)), true, invalid},
            {"send_lsp_request",
             R"({"request":{"language":"typescript","message":"{\"method\":\"textDocument/completion\",\"params\":{\"textDocument\":{\"uri\":\"u\"},\"position\":{\"line\":5e0,\"character\":1}}}"}})",
             true, invalid},
            {"send_lsp_request", message_arg("JavaScript", completion_message(1, 2)), true, not_started},
            {"send_lsp_request", R"({"request":{"message":"{}"}})", false,
             "invalid args `request` for command `send_lsp_request`: missing field `language`"},
            // The compatibility commands, on the generic manager.
            {"get_typescript_completions_compat", R"({"uri":"u","line":1,"character":2})", true, not_found},
            {"update_typescript_document_compat", R"({"uri":"u","content":"x"})", true, not_found},
            {"get_typescript_completions_compat", R"({"uri":"u","line":4294967296,"character":2})", false,
             "invalid args `line` for command `get_typescript_completions_compat`: invalid value: integer "
             "`4294967296`, "
             "expected u32"},
            {"get_typescript_completions_compat", R"({"uri":"u","line":1,"character":-1})", false,
             "invalid args `character` for command `get_typescript_completions_compat`: invalid value: integer `-1`, "
             "expected u32"},
        });
    // Several cases above tried to start a server and failed; none of them may announce one as
    // ready.
    EXPECT_TRUE(m.payloads("lsp-server-ready").empty());
}

TEST(LspCommandsTest, RefuseAMissingWindowOrManagerBeforeRunning) {
    Managers m;
    // The last argument names the calling window. No window has this name, so the call is refused
    // before the command can start anything.
    auto r = call_command(m.app, "start_typescript_server", "{}", "nowhere");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "command start_typescript_server could not find the calling window");
    // A second app on which no manager was registered, unlike the one the fixture provides.
    auto [fake, bare] = talvoro::testing::make_fake_app();
    // One command from each manager's family. Both refusals name the same field, so only the
    // command name varies in the expected text.
    for (const char* name : {"lsp_get_status", "get_lsp_status"}) {
        auto unmanaged = call_command(bare, name);
        ASSERT_TRUE(unmanaged);
        EXPECT_EQ(unmanaged->text, fmt::format("state not managed for field `lspManager` on command `{}`. You must "
                                               "call `.manage()` before using this command",
                                               name));
    }
}

TEST(LspCommandsTest, TheGenericAndCompatibilityCommandsDriveOneServer) {
    FakeServers servers;
    servers.script("fake-generic", json::object());
    Managers m;
    // Points the language at the scripted fake and has to come before the first start, which looks
    // the configuration up.
    m.use("typescript", "fake-generic");
    // Capturing begins before any command runs, because the line counts at the end include the
    // very first start.
    StdoutCapture out;
    out.echo_when_done();
    const std::string started = ok("typescript language server started successfully");
    run_cases(m.app, {{"start_typescript_server_compat", "{}", true, started}});
    EXPECT_EQ(m.payloads("lsp-server-ready").size(), 2u) << "the manager's and the command's";
    // The server is already running here, so the first case repeats a start and must get the same
    // success answer. The completion is sent twice to show that repeated requests go out
    // unchanged.
    run_cases(m.app, {
                         {"lsp_start_server", R"({"request":{"language":"typescript"}})", true, started},
                         {"update_typescript_document_compat", R"({"uri":"file:///a.ts","content":""})", true,
                          ok("Message sent to typescript server")},
                         {"get_typescript_completions_compat", R"({"uri":"file:///a.ts","line":2,"character":9})", true,
                          ok("Message sent to typescript server")},
                         {"get_typescript_completions_compat", R"({"uri":"file:///a.ts","line":2,"character":9})", true,
                          ok("Message sent to typescript server")},
                         {"lsp_send_message", message_arg("typescript", {{"jsonrpc", "2.0"}, {"method", "x"}}), true,
                          ok("Message sent to typescript server")},
                     });
    // The first start gave two events and the repeated one adds a single event, so 2 + 1 = 3.
    EXPECT_EQ(m.payloads("lsp-server-ready").size(), 3u) << "a start that finds it running emits once";
    // The answers only say that a message was sent, so the test polls until the fake has recorded
    // everything: one message from the start and four from the commands.
    ASSERT_TRUE(eventually([&] { return servers.received("fake-generic").size() == 5; }));
    // Two start commands succeeded, yet only one process was launched; the second found the first
    // one's server.
    EXPECT_EQ(servers.starts("fake-generic"), 1u);
    const auto r = servers.received("fake-generic");
    // The id is 42 for both completions: this route does not number its requests. The keys appear
    // sorted, whatever order they were built in.
    const std::string completion =
        R"({"id":42,"jsonrpc":"2.0","method":"textDocument/completion","params":{"position":{"character":9,"line":2},"textDocument":{"uri":"file:///a.ts"}}})";
    EXPECT_EQ(
        std::vector<std::string>(r.begin() + 1, r.end()),
        (std::vector<std::string>{
            R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"contentChanges":[{"text":""}],"textDocument":{"uri":"file:///a.ts","version":1}}})",
            completion, completion, R"({"jsonrpc":"2.0","method":"x"})"}));

    auto status = [&] { return call_command(m.app, "lsp_get_status")->text; };
    // The status may turn to ready only after the start command has answered, hence the polling.
    // If it never does, the command is called once more to print the status it ended with.
    EXPECT_TRUE(eventually([&] {
        return status() == ok("LSP status retrieved",
                              R"({"active_count":1,"active_servers":["typescript"],"servers":{"typescript":"ready"}})");
    })) << status();
    // Relies on the wait above, since the first case expects ready to be true at once. After the
    // stop the server is gone from the status altogether rather than listed as stopped.
    run_cases(m.app, {
                         {"lsp_is_ready", R"({"request":["typescript"]})", true,
                          ok("typescript server ready status checked", R"({"language":"typescript","ready":true})")},
                         {"lsp_stop_all_servers", "{}", true, ok("All language servers stopped successfully")},
                         {"lsp_get_status", "{}", true,
                          ok("LSP status retrieved", R"({"active_count":0,"active_servers":[],"servers":{}})")},
                     });
    // The counts show which commands pass through which: "Starting server" appears twice, once for
    // the compatibility start and once for the direct one, while the legacy line appears only for
    // the former. The last entry spells out std::string because all pairs in the list must have
    // one type.
    const std::string C = "[Generic LSP Command] ";
    for (auto [line, times] : {std::pair{C + "Legacy compatibility: starting TypeScript server", 1u},
                               {C + "Starting server for language: typescript", 2u},
                               {C + "Legacy compatibility: TypeScript document update", 1u},
                               {C + "Legacy compatibility: TypeScript completion request", 2u},
                               {C + "Sending message to typescript: {\"jsonrpc\":\"2.0\",\"method\":\"x\"}", 1u},
                               {C + "Stopping all language servers", 1u},
                               {std::string("[Generic LSP] typescript language server stopped"), 1u}})
        EXPECT_EQ(out.count_lines(line), times) << line;
}

TEST(LspCommandsTest, TheTypeScriptCommandsDriveTheirServer) {
    FakeServers servers;
    // The scripted reply is a bare array whose single item has nothing but a label.
    servers.script("fake-tsserver", {{"on", {{"textDocument/completion", {{{"reply", {{{"label", "push"}}}}}}}}}});
    Managers m;
    // All that the reply leaves out is filled in on this side: the list counts as complete, the
    // kind becomes 1 and the other fields are null.
    const std::string push = ok(
        "Retrieved 1 completion items",
        R"({"is_incomplete":false,"items":[{"detail":null,"documentation":null,"insert_text":null,"kind":1,"label":"push","sort_text":null}]})");
    // This line number is 2^32 + 5. The typed command refuses numbers that large, but the legacy
    // route accepts it and keeps the low 32 bits: 4294967301 - 4294967296 = 5.
    json legacy = completion_message(4294967301ull, 1);
    legacy["params"]["context"] = {{"triggerKind", 2}, {"triggerCharacter", "."}};
    // The order matters, as each case builds on the state before it: the server must run before
    // the document update and the completions, and the list is empty again only after the stop.
    // Asking for JavaScript starts the same server, which is listed as "typescript".
    run_cases(m.app,
              {
                  {"spawn_language_server", R"({"language":"JavaScript"})", true,
                   ok("TypeScript language server started successfully")},
                  {"get_lsp_servers", "{}", true, R"(["typescript"])"},
                  {"get_lsp_status", "{}", true,
                   ok("LSP status retrieved", R"({"servers":{"typescript":"ready"},"typescript_ready":true})")},
                  {"update_typescript_document",
                   R"({"request":{"language":"javascript","uri":"file:///a.ts","content":"a."}})", true,
                   ok("Document updated successfully")},
                  {"send_lsp_request", message_arg("typescript", legacy), true, push},
                  {"get_typescript_completions", R"({"request":["typescript","file:///a.ts",0,2,"."]})", true, push},
                  {"stop_typescript_server", "{}", true, ok("TypeScript language server stopped successfully")},
                  {"get_lsp_servers", "{}", true, "[]"},
              });
    std::vector<std::string> completions;
    // Only completions are kept, so the start, document and stop messages do not affect the
    // comparison. No polling is needed: both commands returned the fake's reply, so it had already
    // received their requests.
    for (const auto& text : servers.received("fake-tsserver"))
        if (text.find("textDocument/completion") != std::string::npos) completions.push_back(text);
    // The ids 2 and 3 come from this side's own numbering; the 7 inside the legacy message is not
    // passed on. Both requests carried a "." trigger, one in its context and one as the last
    // argument.
    EXPECT_EQ(
        completions,
        (std::vector<std::string>{
            R"({"id":2,"jsonrpc":"2.0","method":"textDocument/completion","params":{"position":{"character":1,"line":5},"textDocument":{"uri":"file:///a.ts"}}})",
            R"({"id":3,"jsonrpc":"2.0","method":"textDocument/completion","params":{"position":{"character":2,"line":0},"textDocument":{"uri":"file:///a.ts"}}})"}))
        << "line 2^32 + 5 asks for line 5; no context goes out";
}

}  // namespace
}  // namespace talvoro::lsp
