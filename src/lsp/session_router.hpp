#pragma once
// What one editor connection's text messages do: `start_server` starts (or joins) the language's server and is
// answered by the proxy; `initialize` gets the workspace and the launch table's options and goes to the server,
// or, when the server has answered one already, is answered by the proxy with that answer; everything else
// goes to the server at once when it is Ready and is held back until then otherwise. Failures are answered
// with an error reply and the connection goes on.

#include "lsp/proxy_connection.hpp"

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace talvoro::lsp {

// A nesting deeper than this is refused before parsing: writing such a value again would run out of stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The value without its top-level `language` member (deeper ones stay), written compactly with every
// object's keys in ascending byte order.
kestrel::Result<std::string> serialize_without_language(const nlohmann::json& value);

// {"error":{"code":-32603,"message":"Internal error: {text}"},"jsonrpc":"2.0"}
std::string error_reply(const std::string& text);

class SessionRouter {
public:
    // `client` is this connection's outgoing queue; `more_input` tells whether further bytes from the editor
    // are already waiting (then a message's write is left to the server's input queue, which writes a burst
    // in one go).
    SessionRouter(ConnectionMapPtr map, ClientSender client, std::function<bool()> more_input = {});

    // Inside the connection's task, one message at a time, in arrival order.
    kestrel::Task<void> handle(std::string text);

private:
    kestrel::Task<kestrel::Result<void>> handle_parsed(nlohmann::json& message);
    kestrel::Task<kestrel::Result<void>> start_server(const nlohmann::json& message, const std::string& language);
    kestrel::Task<kestrel::Result<void>> initialize(nlohmann::json working, const std::string& language);
    kestrel::Task<kestrel::Result<void>> route(nlohmann::json& working, const std::string& language,
                                               const std::optional<std::string>& method);
    // The language's server, running, with this connection subscribed to it once.
    kestrel::Task<kestrel::Result<std::shared_ptr<ProxyConnection>>> ensure(const std::string& language);
    void fail(const std::string& text);

    ConnectionMapPtr map_;
    ClientSender client_;
    std::function<bool()> more_input_;
    // The record each language's subscription belongs to: one subscription per record, a new one after a
    // restart.
    std::unordered_map<std::string, std::weak_ptr<ProxyConnection>> subscribed_;
};

}  // namespace talvoro::lsp
