#pragma once
// Page-to-native calls: the invocation a command handler receives and its one-shot responder.

#include <kestrel/app_handle.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrel {

using Bytes = std::vector<std::uint8_t>;

// What the page sent: a JSON value (normally an object of arguments) or raw bytes.
using Payload = std::variant<nlohmann::json, Bytes>;

// Answers one call exactly once, from any thread. Move-only. A second answer is logged and dropped;
// destroyed without an answer, it answers an internal error so the page's promise never hangs.
class Responder {
public:
    // `deliver(ok, text)`: ok with the answer's JSON text, or not ok with the plain error text.
    using Deliver = std::function<void(bool ok, std::string text)>;

    Responder() = default;
    explicit Responder(std::string command, Deliver deliver);
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    // Any thread.
    void resolve(const nlohmann::json& value);
    void resolve(const nlohmann::ordered_json& value);
    void resolve_text(std::string json_text);
    void reject(std::string error);

    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string command;
    Payload payload;
    // The JSON text the payload was parsed from (empty for bytes); lets decoders see fields given twice.
    std::string raw_json;
    AppHandle app;
    // Label of the window that holds the calling webview.
    std::string window_label;
    // Address of the calling page, as the webview reports it.
    std::string page_url;
    Responder responder;
};

// The text of an answer the command itself did not give (it threw, or it never answered): "internal error", or
// "internal error: " and what went wrong. Every such answer, the framework's and the application's, says it so.
std::string internal_error(std::string_view detail = {});

// The application's own command handler: returns false when it does not know the name; the framework then
// answers "Command {name} not found".
using CommandHandler = std::function<bool(Invocation&)>;

}  // namespace kestrel
