/*
 * Serves the page's event calls: listener changes are applied to the calling window, while emits
 * are handed to the app core. The handler reads its arguments through small helpers that return a
 * value or signal its absence, and answers through the invocation's responder. Its boolean result
 * tells whether the command was one of its own, so refused calls return true as well. `string_arg`
 * has to run first, because the other helpers rely on its check that the payload is a JSON object.
 */
#include "event_plugin.hpp"

#include "app_core.hpp"
#include "webview_window.hpp"

namespace kestrel::detail {

namespace {

// The named string argument, or the error the page gets.
Result<std::string> string_arg(const Invocation& inv, const char* key) {
    const auto* args = std::get_if<nlohmann::json>(&inv.payload);
    if (!args || !args->is_object())
        return make_error("plugin:event|" + inv.command + " expects an object of arguments");
    auto it = args->find(key);
    if (it == args->end()) return make_error("plugin:event|" + inv.command + " missing required key " + key);
    if (!it->is_string()) return make_error("plugin:event|" + inv.command + " expects `" + key + "` to be a string");
    return it->get<std::string>();
}

// `std::get` throws when the payload holds something other than JSON, so call this only after
// `string_arg` has succeeded. Negative, fractional and quoted ids are refused.
Result<std::uint64_t> id_arg(const Invocation& inv, const char* key) {
    const auto& args = std::get<nlohmann::json>(inv.payload);
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_unsigned())
        return make_error("plugin:event|" + inv.command + " expects `" + key + "` to be a listener id");
    return it->get<std::uint64_t>();
}

// A missing payload is sent as JSON null. Invalid UTF-8 is replaced, where the default handler of
// `dump` would throw.
std::string payload_text(const Invocation& inv) {
    const auto& args = std::get<nlohmann::json>(inv.payload);
    auto it = args.find("payload");
    if (it == args.end()) return "null";
    return it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Accepts both `"main"` and `{"label": "main"}`. Any other shape gives no label, which makes
// `emit_to` reject the call.
std::optional<std::string> target_label(const Invocation& inv) {
    const auto& args = std::get<nlohmann::json>(inv.payload);
    auto it = args.find("target");
    if (it == args.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object() && it->contains("label") && (*it)["label"].is_string())
        return (*it)["label"].get<std::string>();
    return std::nullopt;
}

}  // namespace

std::string invalid_event_name_message(const std::string& name) {
    return "invalid event name `" + name + "`: only letters, digits, '-', '/', ':' and '_' are allowed";
}

Plugin make_event_plugin(AppCoreImpl& core) {
    // The core owns its plugins, so the reference outlives every call.
    return Plugin{"event", [&core](Invocation& inv) -> bool {
                      auto& r = inv.responder;
                      if (inv.command == "listen" || inv.command == "unlisten") {
                          auto event = string_arg(inv, "event");
                          // The comma expression rejects first and then yields true: the command
                          // was recognised, even though it failed.
                          if (!event) return r.reject(event.message()), true;
                          if (!is_valid_event_name(*event)) return r.reject(invalid_event_name_message(*event)), true;
                          // The listener id is called `handler` when listening and `eventId` when
                          // unlistening. Listen resolves with that same id, so the page can hand
                          // it back later.
                          auto id = id_arg(inv, inv.command == "listen" ? "handler" : "eventId");
                          if (!id) return r.reject(id.message()), true;
                          auto window = core.find_window(inv.window_label);
                          if (!window || window->closed()) return r.reject("window is closed"), true;
                          if (inv.command == "listen") {
                              window->add_page_listener(*event, *id);
                              r.resolve(nlohmann::json(*id));
                          } else {
                              window->remove_page_listener(*event, *id);
                              r.resolve(nlohmann::json(nullptr));
                          }
                          return true;
                      }
                      if (inv.command == "emit" || inv.command == "emit_to") {
                          auto event = string_arg(inv, "event");
                          if (!event) return r.reject(event.message()), true;
                          Result<void> sent = success();
                          if (inv.command == "emit") {
                              sent = core.emit_json(*event, payload_text(inv));
                          } else {
                              auto label = target_label(inv);
                              if (!label)
                                  return r.reject("plugin:event|emit_to expects `target` to be a window label"), true;
                              sent = core.emit_json_to(*label, *event, payload_text(inv));
                          }
                          if (!sent) return r.reject(sent.message()), true;
                          r.resolve(nlohmann::json(nullptr));
                          return true;
                      }
                      // Other commands leave with the responder untouched, so the caller still has
                      // an answer to give.
                      return false;
                  }};
}

}  // namespace kestrel::detail
