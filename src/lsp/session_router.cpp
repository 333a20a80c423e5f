/*
 * Handles the text messages of one client: each is checked for depth, parsed and dispatched by its
 * `method` to start_server, initialize or route. All three use ensure to get a running server with
 * this client subscribed, though route does so only when the map has no record for the language.
 * Errors travel up as results, and handle turns them into one error reply. A write that fails
 * after route has returned is answered from the ticket's callback instead. The map can change
 * during any wait, so records are looked up again afterwards rather than kept.
 */
#include "lsp/session_router.hpp"

#include "lsp/launch_config.hpp"
#include "lsp/protocol.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace talvoro::lsp {

using nlohmann::json;

namespace {

void out(const std::string& line) { kestrel::progress_out("[WebSocket LSP Proxy] " + line); }

// Invalid UTF-8 is written as replacement characters; the default handler would throw, and error
// texts from elsewhere can hold any bytes.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The deepest nesting of arrays and objects in a JSON text, counted up to `limit` + 1.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    // For `[{"a":"]["}]` the depth goes 1, 2, then back to 0, and the result is 2: the brackets
    // inside the string do not count.
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // One level past the limit settles the question, so the rest of the text is not
            // scanned.
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The text is not yet known to be valid JSON. Unmatched closing brackets are ignored,
            // as the unsigned depth would wrap below zero.
            --depth;
        }
    }
    return deepest;
}

// nlohmann's parse error without its "[json.exception.parse_error.101] " prefix.
std::string parse_error_text(const json::parse_error& e) {
    std::string_view what = e.what();
    if (!what.empty() && what.front() == '[') {
        auto close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::string(what);
}

std::string file_uri(const std::string& folder) { return "file://" + folder; }

}  // namespace

kestrel::Result<std::string> serialize_without_language(const json& value) {
    try {
        // Without the key the value is written straight away; only a message that has it pays for
        // a copy.
        if (!value.is_object() || !value.contains("language")) return compact(value);
        json copy = value;
        copy.erase("language");
        return compact(copy);
    } catch (const std::exception& e) {
        return kestrel::make_error(e.what());
    }
}

std::string error_reply(const std::string& text) {
    json reply;
    reply["jsonrpc"] = "2.0";
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    // -32603 is JSON-RPC's code for an internal error.
    reply["error"] = {{"code", -32603}, {"message", "Internal error: " + text}};
    return compact(reply);
}

SessionRouter::SessionRouter(ConnectionMapPtr map, ClientSender client, std::function<bool()> more_input)
    : map_(std::move(map)), client_(std::move(client)), more_input_(std::move(more_input)) {}

void SessionRouter::fail(const std::string& text) {
    kestrel::progress_err("[WebSocket LSP Proxy] Message handling error: " + text);
    client_(error_reply(text));
}

kestrel::Task<void> SessionRouter::handle(std::string text) {
    // Only a text with that many brackets can nest that deep: the count is quick, the scan is not.
    const auto brackets = std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{');
    // Checked before parsing, because writing a json value out recurses once per level. The
    // bracket count includes those inside strings, so it can exceed the real depth but never fall
    // below it.
    if (static_cast<std::size_t>(brackets) > kMaxJsonDepth && nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        fail(fmt::format("the message nests arrays and objects deeper than {} levels", kMaxJsonDepth));
        co_return;
    }
    json message;
    try {
        message = json::parse(text);
    } catch (const json::parse_error& e) {
        fail(parse_error_text(e));
        co_return;
    }
    text.clear();
    // `message` lives in this coroutine's frame, so the reference stays valid while the handlers
    // are suspended.
    auto r = co_await handle_parsed(message);
    if (!r) fail(r.message());
}

kestrel::Task<kestrel::Result<void>> SessionRouter::handle_parsed(json& message) {
    // Stands when the key is missing or is not a string, and for messages that are not objects. An
    // array such as `[1]` thus goes to route for "typescript" with no method.
    std::string language = "typescript";
    std::optional<std::string> method;
    if (message.is_object()) {
        if (auto l = message.find("language"); l != message.end() && l->is_string()) language = l->get<std::string>();
        if (auto m = message.find("method"); m != message.end() && m->is_string()) method = m->get<std::string>();
    }
    // An empty optional compares unequal to any text, so a message without a method falls through
    // to route.
    if (method == "start_server") co_return co_await start_server(message, language);
    if (method == "initialize") co_return co_await initialize(message, language);
    co_return co_await route(message, language, method);
}

kestrel::Task<kestrel::Result<std::shared_ptr<ProxyConnection>>> SessionRouter::ensure(const std::string& language) {
    auto current = map_->find(language);
    // The short cut needs the very record this client subscribed to. If the server was restarted,
    // the map holds another object, the pointers differ, and the client is subscribed again.
    if (auto it = subscribed_.find(language); current && it != subscribed_.end() && it->second.lock() == current) {
        auto status = current->try_wait();
        // Taken only when the check succeeded and reported no exit status; a finished process or a
        // failed check goes the long way.
        if (status && !*status) co_return current;
    }
    auto r = co_await ensure_subscribed(language, map_, client_);
    // Recorded only on success, so after a failure the next message tries again.
    if (r) subscribed_[language] = *r;
    co_return r;
}

kestrel::Task<kestrel::Result<void>> SessionRouter::start_server(const json& message, const std::string& language) {
    out(fmt::format("🎯 Received start_server request for {}", language));
    auto record = co_await ensure(language);
    if (!record) co_return record.error();

    json reply;
    // The page matches the reply by this id, a text of its own: it goes back as the value it was.
    auto id = message.is_object() ? message.find("id") : message.end();
    // A missing id is returned as null.
    reply["id"] = message.is_object() && id != message.end() ? *id : json();
    reply["jsonrpc"] = "2.0";
    auto connection = map_->find(language);
    // Stays null when there is no record or it has no workspace, so the reply has the
    // `workspaceUri` member either way.
    json workspace_uri;
    if (connection && connection->workspace()) workspace_uri = file_uri(*connection->workspace());
    reply["result"] = {{"language", language}, {"status", "started"}, {"workspaceUri", std::move(workspace_uri)}};
    client_(compact(reply));
    co_return kestrel::success();
}

// `working` is a copy, so the values injected below do not reach the caller's message.
kestrel::Task<kestrel::Result<void>> SessionRouter::initialize(json working, const std::string& language) {
    auto record = co_await ensure(language);
    if (!record) co_return record.error();
    auto resolve = [language] { return resolve_server_config(language); };
    auto config = co_await kestrel::run_blocking(std::move(resolve));
    if (!config) co_return config.error();

    if (working.is_object()) {
        // Nothing is injected when `params` is missing or is not an object; the message then goes
        // out without them.
        if (auto params = working.find("params"); params != working.end() && params->is_object()) {
            // Replaces any options the client sent itself.
            if (config->initialization_options) (*params)["initializationOptions"] = *config->initialization_options;
            auto connection = map_->find(language);
            if (connection && connection->workspace()) {
                (*params)["rootUri"] = file_uri(*connection->workspace());
                out(fmt::format("Injected rootUri for {}", language));
            }
        }
    }
    auto text = serialize_without_language(working);
    if (!text) co_return text.error();
    const json id = working.is_object() ? working.value("id", json()) : json();

    // A server takes one `initialize`: the page sends one on every open, so later ones get the first answer.
    const auto limit = map_->options().initialize_wait;
    // Each round looks up the record anew, since it may be removed or replaced while this request
    // waits. A request that waited for another's `initialize` comes back here and takes a new
    // turn, which may bring the stored answer.
    for (;;) {
        auto connection = map_->find(language);
        if (!connection) co_return kestrel::make_error("No connection found for language: " + language);
        InitializeTurn turn = connection->take_initialize_turn(id);
        if (turn.kind == InitializeTurn::Kind::Answered) {
            json reply;
            // The stored result goes out under this request's own id, not that of the first
            // `initialize`.
            reply["id"] = id;
            reply["jsonrpc"] = "2.0";
            reply["result"] = std::move(turn.result);
            out(fmt::format("Answered a repeated initialize for {} with the server's first answer", language));
            client_(compact(reply));
            co_return kestrel::success();
        }
        if (turn.kind == InitializeTurn::Kind::Forward) {
            auto sent = co_await send_to_connection(connection, *text, map_->options().write_time_limit);
            // The forwarding turn was given to this request, so the record must be told that
            // nothing was sent.
            if (!sent) connection->initialize_not_sent();
            co_return sent;
        }
        // Waiting needs only `turn.settled`, so this request does not keep the record alive
        // meanwhile.
        connection.reset();
        auto settled = co_await turn.settled->wait_for(limit);
        if (!settled) {
            // The limit is counted in milliseconds and shown in whole seconds, so 2500 reads as 2.
            // It applies to each round separately, not to the request as a whole.
            co_return kestrel::make_error(fmt::format("the {} server has not answered the first initialize within {} s",
                                                      language, limit.count() / 1000));
        }
    }
}

kestrel::Task<kestrel::Result<void>> SessionRouter::route(json& working, const std::string& language,
                                                          const std::optional<std::string>& method) {
    // Remembered from before any start, because it later decides whether a vanished record is an
    // error and whether buffering is logged.
    const bool known = map_->find(language) != nullptr;
    if (!known) {
        auto record = co_await ensure(language);
        if (!record) co_return record.error();
    }
    // The message is the router's own: the key goes in place, sparing a copy of a whole document's text.
    if (working.is_object()) working.erase("language");
    // With the key already gone, this takes the path without a copy.
    auto text = serialize_without_language(working);
    if (!text) co_return text.error();
    auto record = map_->find(language);
    if (!record) {
        // Gone since the start (the proxy was stopped): for a server just started the text is dropped.
        if (known) co_return kestrel::make_error("No connection found for language: " + language);
        co_return kestrel::success();
    }
    WriteTicket ticket;
    // An unset more_input_ counts as no burst. In a burst the frame is not written at once, so
    // that the input queue can gather it with those that follow.
    const bool burst = more_input_ && more_input_();
    // A returned state means the record kept the text for later, and there is no write to follow.
    // Otherwise `ticket` has been set and is used below.
    if (auto held = record->send_or_hold(std::move(*text), ticket, !burst)) {
        if (known) {
            out(fmt::format("Buffering {} message for {} (state: {})", method.value_or("unknown"), language,
                            state_name(*held)));
        }
        co_return kestrel::success();
    }
    // The next message is read without waiting for this write: the server's input queue keeps them in order,
    // and a failed write is answered when it fails.
    ticket->then([language, client = client_](const WriteOutcome& written) {
        // This can run after route has returned, so the callback owns copies of the language and
        // the client and does not refer to the router.
        if (written) {
            out(fmt::format("✅ Message sent to {} language server", language));
            return;
        }
        std::string text = fmt::format("Failed to write to {} stdin: {}", language, written.message());
        kestrel::progress_err("[WebSocket LSP Proxy] ❌ " + text);
        kestrel::progress_err("[WebSocket LSP Proxy] Message handling error: " + text);
        // handle has already seen success for this message, so the callback must send the error
        // reply itself.
        client(error_reply(text));
    });
    co_return kestrel::success();
}

}  // namespace talvoro::lsp
