/*
 * Drives one language server process with JSON-RPC messages, from the first probe to the kill at
 * the end. Creation starts the reader before the handshake, because a reply reaches its waiting
 * coroutine through a slot in `pending_requests`, registered under the request's id. Document
 * syncs number the texts sent and drop cached completions; completion requests use that number in
 * their cache key. Failures come back as result values with a text, and a failed creation releases
 * the record it had built.
 */
#include "lsp/typescript_server.hpp"

#include "lsp/launch_config.hpp"
#include "lsp/program_probe.hpp"
#include "lsp/server_tasks.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <unistd.h>

namespace talvoro::lsp {

using nlohmann::json;

namespace {

constexpr const char* kTag = "[TypeScript LSP] ";

void out(const std::string& line) { kestrel::progress_out(kTag + line); }

json markdown_and_plaintext() { return json::array({"markdown", "plaintext"}); }

json initialize_request(std::uint32_t id) {
    json kinds = json::array();
    // Announces the protocol's completion item kinds, 1 (Text) to 25 (TypeParameter). A client
    // that sends no value set is taken to know only the older, smaller range.
    for (int k = 1; k <= 25; ++k) kinds.push_back(k);
    json text_document;
    text_document["completion"] = {
        {"completionItem", {{"snippetSupport", true}, {"documentationFormat", markdown_and_plaintext()}}},
        {"completionItemKind", {{"valueSet", kinds}}}};
    text_document["signatureHelp"] = {{"signatureInformation",
                                       {{"documentationFormat", markdown_and_plaintext()},
                                        {"parameterInformation", {{"labelOffsetSupport", true}}}}}};
    text_document["hover"] = {{"contentFormat", markdown_and_plaintext()}};
    json params;
    // Lets the server notice that its parent process has died and end itself.
    params["processId"] = static_cast<std::int64_t>(::getpid());
    params["rootUri"] = nullptr;
    params["capabilities"] = {{"textDocument", text_document}};
    params["initializationOptions"] = json::object();
    params["trace"] = "off";
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "initialize"}, {"params", params}};
}

// The outcome of one exchange. `message` is filled only for Answer and `error` only for
// WriteFailed. An error reply from the server still counts as Answer, so callers have to look
// inside it.
struct Reply {
    enum class Kind { Answer, TimedOut, Closed, WriteFailed };
    Kind kind;
    json message;
    std::string error;
};

// Registers the reply slot before the write, so no response can come too early; a slot whose time runs out is
// taken out again.
kestrel::Task<Reply> request(TypeScriptServer& server, const std::string& method, json params,
                             std::chrono::milliseconds limit) {
    const std::uint32_t id = server.protocol->take_id();
    json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
    auto slot = server.pending_requests->insert(id);
    auto written = co_await server.protocol->write_lsp_message(message);
    if (!written) {
        server.pending_requests->abandon(id);
        co_return Reply{Reply::Kind::WriteFailed, nullptr, written.message()};
    }
    // The result has two layers: an empty outer value means the limit ran out, an empty inner one
    // that the channel closed before a reply came. The outer one must be tested first, since the
    // inner one exists only when something arrived.
    auto got = co_await slot->reply.wait_for(limit);
    if (!got) {
        server.pending_requests->abandon(id);
        co_return Reply{Reply::Kind::TimedOut, nullptr, {}};
    }
    if (!*got) co_return Reply{Reply::Kind::Closed, nullptr, {}};
    co_return Reply{Reply::Kind::Answer, std::move(**got), {}};
}

// The `g` format drops trailing zeros: 30000 ms gives "30s" and 500 ms gives "0.5s".
std::string seconds_text(std::chrono::milliseconds d) {
    return fmt::format("{:g}s", std::chrono::duration<double>(d).count());
}

// The handshake has a fixed order: the request, its reply, then the `initialized` notification.
// Each step returns early on failure, so a server that refused or never answered is not sent the
// notification.
kestrel::Task<kestrel::Result<void>> initialize(TypeScriptServer& server, const TypeScriptOptions& options) {
    const std::uint32_t id = server.protocol->take_id();
    auto slot = server.pending_requests->insert(id);
    const json request = initialize_request(id);
    auto written = co_await server.protocol->write_lsp_message(request);
    if (!written) {
        server.pending_requests->abandon(id);
        co_return written;
    }
    auto got = co_await slot->reply.wait_for(options.initialize_timeout);
    if (!got) {
        server.pending_requests->abandon(id);
        co_return kestrel::make_error(
            fmt::format("Initialize request timed out ({}). TypeScript language server may not be available.",
                        seconds_text(options.initialize_timeout)));
    }
    if (!*got) co_return kestrel::make_error("Initialize request channel closed");
    if (auto message = extract_error_message(**got)) co_return kestrel::make_error("Initialize failed: " + *message);
    const json initialized = {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}};
    auto sent = co_await server.protocol->write_lsp_message(initialized);
    if (!sent) co_return sent;
    // Set only once the notification has been written. Shutdown reads this flag to decide whether
    // the server gets the closing messages or is killed straight away.
    server.initialized = true;
    out("Server initialized successfully");
    co_return kestrel::success();
}

std::string not_found_text(const std::string& why) {
    return fmt::format(
        "typescript-language-server not found: {}. This is optional for the demo. To enable TypeScript LSP support, "
        "install with: npm install -g typescript typescript-language-server",
        why);
}

}  // namespace

std::string describe_lsp_error(const LspError& e) {
    switch (e.kind) {
        case LspError::Kind::NotStarted: return "Language server not started";
        case LspError::Kind::ServerFailed: return "Language server failed: " + e.text;
        case LspError::Kind::ProtocolError: return "Protocol error: " + e.text;
    }
    // Reached only for a kind outside the enumerators; it gives the function a return value on
    // that path too.
    return e.text;
}

std::optional<std::string> extract_error_message(const json& reply) {
    if (!reply.is_object()) return std::nullopt;
    auto e = reply.find("error");
    if (e == reply.end() || !e->is_object()) return std::nullopt;
    auto m = e->find("message");
    if (m == e->end() || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::string language_id_for(const std::string& uri) {
    std::string path = uri.substr(0, uri.find_first_of("?#"));
    auto slash = path.find_last_of('/');
    // Cutting down to the last segment keeps a dot in a folder name from counting:
    // "/lib.js/readme" has no extension and gives "typescript".
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return "typescript";
    std::string ext = name.substr(dot + 1);
    // The cast to unsigned char matters for non-ASCII bytes: `tolower` is undefined for negative
    // values other than EOF.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "tsx") return "typescriptreact";
    if (ext == "jsx") return "javascriptreact";
    if (ext == "js" || ext == "mjs" || ext == "cjs") return "javascript";
    return "typescript";
}

TypeScriptServer::TypeScriptServer(std::shared_ptr<LspProtocol> p, std::unique_ptr<ChildProcess> c)
    : protocol(std::move(p)), child(std::move(c)) {}

TypeScriptServer::~TypeScriptServer() {
    out("TypeScriptServer dropping");
    // The channel is shared with the reader task and can outlive this object, so its input is
    // closed explicitly. This body runs before the members are destroyed, so the input closes
    // before `child` is released.
    protocol->close_input();
}

kestrel::Task<kestrel::Result<std::unique_ptr<TypeScriptServer>>> create_typescript_server(
    const TypeScriptOptions& options) {
    out("Starting typescript-language-server...");
    const TypeScriptLaunch launch =
        options.launch ? options.launch() : typescript_launch(LaunchContext::current().exe_dir);
    // npx can start even when the package is absent, so a successful spawn alone would prove
    // little. Probing first turns that case into an install hint instead of a failed handshake.
    auto probed = co_await probe_program(launch.probe, options.probe_timeout);
    if (!probed) {
        const std::string text = not_found_text(probed.message());
        out(text);
        co_return kestrel::make_error(text);
    }
    out("typescript-language-server found");

    auto& rt = kestrel::Runtime::get();
    auto spawned = ChildProcess::spawn(launch.serve, rt.executor());
    if (!spawned) co_return kestrel::make_error("Failed to spawn typescript-language-server: " + spawned.message());
    std::unique_ptr<ChildProcess> child = std::move(spawned).value();
    auto protocol = LspProtocol::create(*child, options.channel);
    if (!protocol) co_return kestrel::make_error("Failed to create LSP protocol: " + protocol.message());
    // The server's error output needs a reader from the start: a full pipe would block the
    // process, possibly in the middle of the handshake.
    if (auto err = child->take_stderr()) rt.spawn(drain_stderr(std::move(*err), "[TypeScript LSP] typescript"));

    auto server = std::make_unique<TypeScriptServer>(std::move(protocol).value(), std::move(child));
    // Has to be running before `initialize`, which waits for a reply that the reader delivers; in
    // the other order the wait would end in a timeout.
    rt.spawn(run_typescript_reader(server->protocol, server->pending_requests));
    auto ready = co_await initialize(*server, options);
    if (!ready) co_return ready.error();  // the record goes, and its process with it
    out("Server started and initialized successfully");
    co_return server;
}

kestrel::Task<kestrel::Result<void>> shutdown_typescript_server(TypeScriptServer& server) {
    // Carries a write failure past the kill below. Returning at the failed write would leave the
    // process running.
    kestrel::Result<void> outcome = kestrel::success();
    if (server.initialized) {
        out("Shutting down language server...");
        json shutdown = {
            {"jsonrpc", "2.0"}, {"id", server.protocol->take_id()}, {"method", "shutdown"}, {"params", nullptr}};
        // No slot is registered for this id, so the reply is not waited for; `exit` follows as
        // soon as this write has succeeded.
        outcome = co_await server.protocol->write_lsp_message(shutdown);
        const json exit = {{"jsonrpc", "2.0"}, {"method", "exit"}};
        if (outcome) outcome = co_await server.protocol->write_lsp_message(exit);
    }
    // Whatever the writes gave, the process does not outlive the stop.
    server.child->kill();
    server.protocol->close_input();
    if (!outcome) co_return outcome;
    if (server.initialized) {
        server.initialized = false;
        out("Language server shut down");
    }
    co_return kestrel::success();
}

kestrel::Task<kestrel::Result<void>> sync_document(TypeScriptServer& server, const std::string& uri,
                                                   const std::string& text) {
    auto known = server.document_versions.find(uri);
    // Versions run 1, 2, 3 per document. The new number is stored only after a successful write,
    // so a failed didOpen leaves the document unknown and the next call opens it again, while a
    // failed change to version 4 is followed by another attempt numbered 4.
    const std::uint64_t version = known == server.document_versions.end() ? 1 : known->second + 1;
    json message;
    if (known == server.document_versions.end()) {
        message = {{"jsonrpc", "2.0"},
                   {"method", "textDocument/didOpen"},
                   {"params",
                    {{"textDocument",
                      {{"uri", uri}, {"languageId", language_id_for(uri)}, {"version", version}, {"text", text}}}}}};
    } else {
        // A change without a range replaces the whole text, so no edit positions have to be worked
        // out.
        message = {{"jsonrpc", "2.0"},
                   {"method", "textDocument/didChange"},
                   {"params",
                    {{"textDocument", {{"uri", uri}, {"version", version}}},
                     {"contentChanges", json::array({{{"text", text}}})}}}};
    }
    auto written = co_await server.protocol->write_lsp_message(message);
    if (!written) co_return written;
    server.document_versions[uri] = version;
    server.current_document = uri;
    // Any change may change any completion.
    server.completion_cache.clear();
    co_return kestrel::success();
}

kestrel::Task<kestrel::Result<CompletionResult>> complete(TypeScriptServer& server, const TypeScriptOptions& options,
                                                          const std::string& uri, std::uint32_t line,
                                                          std::uint32_t character) {
    const auto now = std::chrono::steady_clock::now();
    // A throttled call gets an empty list marked incomplete, which tells the editor to ask again.
    // The limit is per server, not per document, and comes before the cache, so even a stored
    // result is held back. Throttled calls do not move the time: with 50 ms, after a call at 0,
    // one at 30 is refused and one at 60 passes.
    if (auto last = server.last_completion_request; last && (now < *last || now - *last < options.throttle)) {
        co_return CompletionResult{{}, true};
    }
    server.last_completion_request = now;

    auto version = server.document_versions.find(uri);
    // Version 0 stands for a document that was not synced; it cannot clash with a sent one, as
    // those start at 1.
    const CompletionKey key{uri, version == server.document_versions.end() ? 0 : version->second, line, character};
    if (auto hit = server.completion_cache.get(key)) co_return std::move(*hit);

    json params = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
    Reply reply = co_await request(server, "textDocument/completion", std::move(params), options.completion_timeout);
    switch (reply.kind) {
        case Reply::Kind::WriteFailed: co_return kestrel::make_error(reply.error);
        case Reply::Kind::TimedOut: co_return kestrel::make_error("Completion request timed out");
        case Reply::Kind::Closed: co_return kestrel::make_error("Completion request channel closed");
        case Reply::Kind::Answer: break;
    }
    if (auto message = extract_error_message(reply.message))
        co_return kestrel::make_error("Completion failed: " + *message);
    // Points into `reply`, which must stay alive and unchanged until the last use below. A message
    // without a `result` member is handed to the parser whole.
    const json* result = &reply.message;
    if (reply.message.is_object()) {
        if (auto r = reply.message.find("result"); r != reply.message.end()) result = &*r;
    }
    auto items = parse_completion_items(*result);
    if (!items) co_return kestrel::make_error("Failed to parse completions: " + items.message());
    CompletionResult out{std::move(items).value(), false};
    // A server may answer with a bare array or with a list object, and only the object can carry
    // the flag. An array, a missing flag or one that is not boolean leaves the result marked
    // complete; the type test also keeps `get<bool>` from throwing.
    if (result->is_object()) {
        auto flag = result->find("isIncomplete");
        out.is_incomplete = flag != result->end() && flag->is_boolean() && flag->get<bool>();
    }
    // Timeouts, error replies and unparsable results have returned by now, so a failure is not
    // cached and the same position can be asked for again.
    server.completion_cache.put(key, out);
    co_return out;
}

}  // namespace talvoro::lsp
