#include "message.hpp"

#include "app_core.hpp"

#include <kestrel/log.hpp>

#include <chrono>
#include <cstring>

namespace kestrel::detail {

namespace {

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> v = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
    GCharPtr s(jsc_value_to_string(v.get()));
    return s.str();
}

// Typed arrays lose their type on the way through WebKit's message conversion, so bytes travel as Base64.
std::optional<Bytes> bytes_property(JSCValue* object, const char* name) {
    auto text = string_property(object, name);
    if (!text) return std::nullopt;
    gsize size = 0;
    guchar* data = g_base64_decode(text->c_str(), &size);
    Bytes out(data, data + size);
    g_free(data);
    return out;
}

}  // namespace

Replier::Replier(WebKitScriptMessageReply* reply, JSCValue* message)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(G_OBJECT(g_object_ref(jsc_value_get_context(message)))) {}

void Replier::answer(bool ok, const std::string& text) {
    if (done_) return;
    done_ = true;
    auto* ctx = JSC_CONTEXT(context_.get());
    std::string reply;
    if (ok) {
        reply.reserve(text.size() + 24);
        reply.append(R"({"ok":true,"value":)").append(text).push_back('}');
    } else {
        reply = nlohmann::json{{"ok", false}, {"error", text}}.dump(-1, ' ', false,
                                                                     nlohmann::json::error_handler_t::replace);
    }
    JSCValue* value = jsc_value_new_from_json(ctx, reply.c_str());
    if (jsc_context_get_exception(ctx) || !value) {
        jsc_context_clear_exception(ctx);
        if (value) g_object_unref(value);
        value = jsc_value_new_from_json(ctx, R"({"ok":false,"error":"internal error: the answer is not valid JSON"})");
    }
    webkit_script_message_reply_return_value(reply_.get(), value);
    g_object_unref(value);
}

Result<PageMessage> read_message(JSCValue* value, const std::string& token) {
    if (!jsc_value_is_object(value)) return make_error("invalid IPC message: not an object");
    auto command = string_property(value, "cmd");
    if (!command) return make_error("invalid IPC message: no command name");
    // Messages that do not come through the bridge (frames below the top one, which it is not injected into)
    // carry no key: refused like any other unauthorised call.
    auto key = string_property(value, "key");
    if (!key || *key != token) return make_error("Command " + *command + " not allowed by ACL");

    PageMessage m;
    m.command = std::move(*command);
    if (auto bytes = bytes_property(value, "bytes64")) {
        m.payload = std::move(*bytes);
        return m;
    }
    auto args = string_property(value, "args");
    if (!args) {
        m.payload = nlohmann::json::object();
        return m;
    }
    auto parsed = nlohmann::json::parse(*args, nullptr, false);
    if (parsed.is_discarded()) return make_error("invalid args for command " + m.command + ": not valid JSON");
    m.payload = std::move(parsed);
    m.raw_json = std::move(*args);
    return m;
}

std::optional<Invocation> make_invocation(AppCoreImpl& core, PageMessage message, const std::string& window_label,
                                          std::string page_url, std::shared_ptr<Replier> replier) {
    auto start = std::chrono::steady_clock::now();
    auto log = logger("ipc");
    Responder responder(message.command, [replier = std::move(replier), start, log,
                                          command = message.command](bool ok, std::string text) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ok) {
            log->info("{} answered in {:.2f} ms", command, ms);
        } else {
            log->info("{} failed in {:.2f} ms: {}", command, ms, text);
        }
        Runtime::post_gui([replier, ok, text = std::move(text)] { replier->answer(ok, text); });
    });
    log->debug("{} called from {}", message.command, page_url);
    Invocation inv{std::move(message.command), std::move(message.payload), std::move(message.raw_json),
                   AppHandle(core.shared_from_this()), window_label, std::move(page_url), std::move(responder)};
    return inv;
}

}  // namespace kestrel::detail
