// The real language servers the project installs, through the proxy's connections: clangd completing in its
// workspace after the ordered flush, gopls beside the executable, and the bundled TypeScript server; and through
// the two command-driven managers: the TypeScript manager completing with the bundled server, the generic one
// passing gopls's answer to initialize on.

#include "fake_servers.hpp"
#include "lsp/launch_config.hpp"
#include "manager_fixture.hpp"
#include "lsp/protocol.hpp"
#include "services/temp_folder/temp_folder.hpp"
#include "support/output_capture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace talvoro::lsp {
namespace {

using namespace testing;
using nlohmann::json;
using talvoro::testing::StdoutCapture;

const std::string P = "[WebSocket LSP Proxy] ";

// Walks PATH entry by entry. With "/a:/b" the first pass has at = 0 and tries /a, the second has
// at = 3 and tries /b, and at = 6 is past the size of 5, which ends the loop. An unset PATH is
// treated as an empty one.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    for (std::size_t at = 0; at <= p.size();) {
        auto end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        if (::access((p.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The default argument becomes a JSON null, which leaves `initializationOptions` out altogether
// instead of sending it as null. Turning snippets off keeps placeholders out of the completions.
json initialize_params(const std::string& workspace, const json& options = nullptr) {
    json params = {
        {"processId", nullptr},
        {"rootUri", "file://" + workspace},
        {"capabilities", {{"textDocument", {{"completion", {{"completionItem", {{"snippetSupport", false}}}}}}}}}};
    if (!options.is_null()) params["initializationOptions"] = options;
    return params;
}

// The labels of a completion answer (a list, or a list with `items`).
std::vector<std::string> completion_labels(const std::string& answer) {
    // `at` throws when there is no `result`, so an error answer fails the test here and does not
    // pass for an empty list.
    auto j = json::parse(answer);
    const json& result = j.at("result");
    const json& items = result.is_array() ? result : result.at("items");
    std::vector<std::string> out;
    for (const auto& i : items) {
        // The filter text is preferred because a label may carry decoration, such as a leading
        // space or mark, that would spoil the exact comparison in `has`. Trimming takes care of
        // padding that remains.
        std::string label = i.value("filterText", i.value("label", ""));
        out.push_back(std::string(trim_white_space(label)));
    }
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(RealServersTest, ClangdCompletesInItsWorkspaceAfterTheOrderedFlush) {
    if (!on_path("clangd")) GTEST_SKIP() << "clangd is not installed (scripts/setup.sh installs it)";
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    StdoutCapture out;
    out.echo_when_done();
    ASSERT_TRUE(ensure("cpp", map, client));
    auto record = map->find("cpp");
    ASSERT_TRUE(record && record->workspace());
    EXPECT_EQ(*record->workspace(), (temp_folder::path() / "lsp-workspace-cpp").string());
    const std::string uri = "file://" + *record->workspace() + "/main.cpp";

    // Sent before the handshake, held back, then flushed in this order behind `initialized`.
    const std::string open =
        notification("textDocument/didOpen", {{"textDocument",
                                               {{"uri", uri},
                                                {"languageId", "cpp"},
                                                {"version", 1},
                                                {"text", "#include <vector>\nint main(){ std::vec }\n"}}}});
    const std::string complete =
        request(2, "textDocument/completion",
                {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 20}}}});
    EXPECT_EQ(send_or_hold_text(map, "cpp", open).kind, SendOrHold::Kind::Held);
    EXPECT_EQ(send_or_hold_text(map, "cpp", complete).kind, SendOrHold::Kind::Held);
    // The handshake goes out through `send`, which passes it on at once, while the two messages
    // above were held because the server was not ready. Sending it first would let them race with
    // the change to Ready and make the Held checks unreliable.
    ASSERT_TRUE(send(map, "cpp", request(1, "initialize", initialize_params(*record->workspace()))));

    // The wait is for id 2, not for the handshake's id 1: an answer to the held request shows that
    // the whole chain of handshake, flush and completion has worked.
    auto answer = client.wait_for("\"id\":2", 60s);
    ASSERT_TRUE(answer) << "no completion answer";
    EXPECT_EQ(answer->find("\"error\""), std::string::npos) << *answer;
    EXPECT_TRUE(has(completion_labels(*answer), "vector")) << *answer;
    EXPECT_EQ(record->state(), ConnectionState::Ready);
    EXPECT_TRUE(record->initialize_result()->contains("capabilities"));
    // The two are didOpen and the completion request; `initialize` was never held and so does not
    // count.
    EXPECT_EQ(out.count_lines(P + "Flushing 2 buffered messages for cpp"), 1u);
    EXPECT_EQ(out.count_lines(P + "Sent initialized notification to cpp"), 1u);
}

TEST(RealServersTest, GoplsBesideTheExecutableReachesReady) {
    auto ctx = LaunchContext::current();
    // The check looks beside the running test binary and not on PATH, so a gopls installed
    // elsewhere does not keep the test from being skipped.
    if (!std::filesystem::exists(*ctx.exe_dir / "gopls")) GTEST_SKIP() << "no gopls linked beside the test binary";
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    StdoutCapture out;
    out.echo_when_done();
    ASSERT_TRUE(ensure("go", map, client));
    auto record = map->find("go");
    ASSERT_TRUE(record->workspace());
    EXPECT_EQ(out.count_lines(P + "Setting working directory: " + *record->workspace()), 1u);
    // The test plays the editor and writes `initialize` itself, so it fetches the options
    // configured for the language and puts them in.
    auto config = resolve_server_config("go");
    ASSERT_TRUE(send(
        map, "go", request(1, "initialize", initialize_params(*record->workspace(), *config->initialization_options))));
    ASSERT_TRUE(client.wait_for("\"capabilities\"", 60s));
    // The state is polled because the client can see the answer before the record has moved to
    // Ready.
    EXPECT_TRUE(eventually([&] { return record->state() == ConnectionState::Ready; }));
}

TEST(RealServersTest, TheBundledTypeScriptServerCompletes) {
    auto ctx = LaunchContext::current();
    const auto cli = language_server_dir(*ctx.exe_dir) / "node_modules/typescript-language-server/lib/cli.mjs";
    // Both halves are needed, the node program and the script it runs; if either is absent the
    // test is skipped.
    if (!std::filesystem::exists(*ctx.exe_dir / "node") || !std::filesystem::exists(cli))
        GTEST_SKIP() << "the language servers are not installed beside the test binary";
    auto map = std::make_shared<ConnectionMap>();
    TestClient client;
    StdoutCapture out;
    out.echo_when_done();
    ASSERT_TRUE(ensure("typescript", map, client));
    EXPECT_EQ(out.count_lines(P + "Using bundled node + node_modules typescript-language-server"), 1u);
    auto record = map->find("typescript");
    ASSERT_TRUE(record->workspace());
    // `exists` follows symbolic links, so a link in the workspace that points nowhere fails this
    // check as well.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(*record->workspace()) / "node_modules/typescript"));

    auto config = resolve_server_config("typescript");
    // A copy, so that the changed verbosity applies to this run's handshake and leaves the
    // resolved config as it was.
    json options = *config->initialization_options;
    options["tsserver"]["logVerbosity"] = "off";  // the run leaves no logs behind in /tmp
    const std::string uri = "file://" + *record->workspace() + "/main.ts";
    ASSERT_TRUE(send(map, "typescript", request(1, "initialize", initialize_params(*record->workspace(), options))));
    // Waiting for Ready first is what makes the next call return Sent; before that point the same
    // didOpen would be held, as in the clangd test.
    ASSERT_TRUE(eventually([&] { return record->state() == ConnectionState::Ready; }, 60s));
    ASSERT_EQ(
        send_or_hold_text(
            map, "typescript",
            notification(
                "textDocument/didOpen",
                {{"textDocument",
                  {{"uri", uri}, {"languageId", "typescript"}, {"version", 1}, {"text", "const s = 'x';\ns.toUpp"}}}}))
            .kind,
        SendOrHold::Kind::Sent);
    ASSERT_TRUE(send(map, "typescript",
                     request(2, "textDocument/completion",
                             {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 7}}}})));
    auto answer = client.wait_for("\"id\":2", 60s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(has(completion_labels(*answer), "toUpperCase")) << answer->substr(0, 2000);
}

// The same condition for skipping as in the test above, for the test that goes through the
// manager.
bool bundled_typescript_installed() {
    auto ctx = LaunchContext::current();
    const auto cli = language_server_dir(*ctx.exe_dir) / "node_modules/typescript-language-server/lib/cli.mjs";
    return std::filesystem::exists(*ctx.exe_dir / "node") && std::filesystem::exists(cli);
}

TEST(RealServersTest, TheTypeScriptManagerCompletesWithTheBundledServer) {
    if (!bundled_typescript_installed())
        GTEST_SKIP() << "the language servers are not installed beside the test binary";
    Managers m{TypeScriptOptions{}};  // the real launch and the real limits
    StdoutCapture out;
    out.echo_when_done();
    auto started = talvoro::testing::run_task(start_typescript_language_server(m.app, m.typescript));
    ASSERT_TRUE(started.success) << to_json(started).dump();
    Scratch scratch;
    // Only the path is used: main.ts is not written to disk, and the server learns its text from
    // the sync call below.
    const std::string uri = "file://" + (scratch / "main.ts").string();
    // A falsy result is the good outcome here, unlike the start and shutdown results, which carry
    // a `success` flag.
    ASSERT_FALSE(talvoro::testing::run_task(sync_typescript_document(m.typescript, uri, "const a = [1]; a.")));

    // The first answer takes about a second, twice the wait for one: ask again until it comes. The asks are spaced
    // out, so that on a busy machine they do not queue up in the server faster than it answers them.
    std::string last;
    const auto until = std::chrono::steady_clock::now() + 30s;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < until) {
        LspCompletionRequest request{"typescript", uri, 0, 17, std::nullopt};
        auto answer = talvoro::testing::run_task(request_typescript_completions(request, m.typescript));
        // Kept outside the loop so that a timeout can show the last answer, whether it was a
        // failure or a list without `push`.
        last = to_json(answer).dump();
        if (answer.success) {
            for (const auto& item : (*answer.data)["items"]) found |= item["label"] == "push";
        }
        if (!found) std::this_thread::sleep_for(1s);
    }
    EXPECT_TRUE(found) << last.substr(0, 2000);
    auto stopped = talvoro::testing::run_task(shutdown_typescript_language_server(m.typescript));
    EXPECT_TRUE(stopped.success) << to_json(stopped).dump();
}

TEST(RealServersTest, TheGenericManagerPassesGoplsAnswerToInitializeOn) {
    auto ctx = LaunchContext::current();
    if (!std::filesystem::exists(*ctx.exe_dir / "gopls")) GTEST_SKIP() << "no gopls linked beside the test binary";
    Managers m;
    StdoutCapture out;
    out.echo_when_done();
    configure_generic_lsp_servers(*m.generic);
    // Checked before the start, so the line must come from the configuring step alone.
    EXPECT_EQ(out.count_lines("[Generic LSP] Configured Go with bundled binary: " + (*ctx.exe_dir / "gopls").string()),
              1u);
    ASSERT_TRUE(talvoro::testing::run_task(start_generic_lsp_server(m.generic, "go")));
    // Go itself is not needed to answer initialize: gopls says what it can do before it loads any package.
    auto answered = [&] {
        for (const auto& e : m.fake->events_named("lsp-notification")) {
            auto p = e.payload();
            // Both marks must be in the same message: one that has the id but no capabilities is
            // not the answer looked for.
            if (p["language"] == "go" && p["message"].get<std::string>().find("\"id\":1") != std::string::npos &&
                p["message"].get<std::string>().find("\"capabilities\"") != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(eventually(answered, 60s));
    // Readiness is asked for separately and polled, since the event can be seen before the manager
    // has marked the server ready.
    EXPECT_TRUE(eventually([&] { return talvoro::testing::run_task(generic_lsp_is_ready(m.generic, "go")); }));
}

}  // namespace
}  // namespace talvoro::lsp
