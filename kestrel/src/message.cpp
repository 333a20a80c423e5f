#include "message.hpp"

#include "app_core.hpp"

#include <kestrel/log.hpp>

#include <chrono>
#include <cstring>

namespace kestrel::detail {

namespace {

// The length of the JSON string literal at the start of `text`, or 0 when there is none.
std::size_t string_literal_length(std::string_view text) {
    if (text.empty() || text.front() != '"') return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

Replier::Replier(WebKitScriptMessageReply* reply, JSCValue* message)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(G_OBJECT(g_object_ref(jsc_value_get_context(message)))) {}

std::string answer_text(bool ok, std::string_view text) {
    std::string out;
    out.reserve(text.size() + 1);
    out.push_back(ok ? '1' : '0');
    if (ok) return out.append(text);
    // Error texts are made valid UTF-8 piece by piece: GLib counts a NUL as invalid, but it belongs to the text.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t nul = text.find('\0', start);
        std::string_view piece =
            text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
        if (g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr)) {
            out.append(piece);
        } else {
            GCharPtr valid(g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size())));
            out.append(valid.str());
        }
        if (nul == std::string_view::npos) break;
        out.push_back('\0');
        start = nul + 1;
    }
    return out;
}

void Replier::answer(bool ok, const std::string& text) {
    if (done_) return;
    done_ = true;
    std::string reply = answer_text(ok, text);
    // From bytes: an answer may hold a NUL that a C string would cut off.
    GBytes* bytes = g_bytes_new(reply.data(), reply.size());
    JSCValue* value = jsc_value_new_string_from_bytes(JSC_CONTEXT(context_.get()), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_.get(), value);
    g_object_unref(value);
}

Result<PageMessage> parse_message_text(std::string_view text, const std::string& token) {
    const std::size_t head = token.size() + 1;
    std::size_t literal = text.size() > head ? string_literal_length(text.substr(head)) : 0;
    if (literal == 0) return make_error("invalid IPC message: no command name");
    auto name = nlohmann::json::parse(text.substr(head, literal), nullptr, false);
    if (!name.is_string()) return make_error("invalid IPC message: no command name");
    // Messages that do not come through the bridge (frames below the top one, which it is not injected into)
    // carry no token: refused like any other unauthorised call.
    if (text.compare(0, token.size(), token) != 0)
        return make_error("Command " + name.get<std::string>() + " not allowed by ACL");

    PageMessage m;
    m.command = name.get<std::string>();
    std::string_view rest = text.substr(head + literal);
    char kind = text[token.size()];
    if (kind == 'b') {
        // Typed arrays lose their type on the way through WebKit's message conversion, so bytes travel as Base64.
        std::string base64(rest);
        gsize size = 0;
        guchar* data = g_base64_decode(base64.c_str(), &size);
        m.payload = Bytes(data, data + size);
        g_free(data);
        return m;
    }
    if (kind != 'j') return make_error("invalid IPC message: unknown payload kind");
    auto parsed = nlohmann::json::parse(rest, nullptr, false);
    if (parsed.is_discarded()) return make_error("invalid args for command " + m.command + ": not valid JSON");
    m.payload = std::move(parsed);
    m.raw_json = std::string(rest);
    return m;
}

Result<PageMessage> read_message(JSCValue* value, const std::string& token) {
    if (!jsc_value_is_string(value)) return make_error("invalid IPC message: not a string");
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return make_error("invalid IPC message: not a string");
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    auto message = parse_message_text(std::string_view(data ? data : "", size), token);
    g_bytes_unref(bytes);
    return message;
}

std::optional<Invocation> make_invocation(AppCoreImpl& core, PageMessage message, const std::string& window_label,
                                          std::string page_url, std::shared_ptr<Replier> replier) {
    auto start = std::chrono::steady_clock::now();
    static const auto log = logger("ipc");
    Responder responder(message.command, [replier = std::move(replier), start, command = message.command](
                                             bool ok, std::string text) mutable {
        // The answer goes out first, and its log line is written while the GUI thread delivers it. The replier
        // goes with the answer, so its WebKit objects are released on the GUI thread.
        std::string failure = ok ? std::string() : text;
        Runtime::post_gui([replier = std::move(replier), ok, text = std::move(text)] { replier->answer(ok, text); });
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ok) {
            log->info("{} answered in {:.2f} ms", command, ms);
        } else {
            log->info("{} failed in {:.2f} ms: {}", command, ms, failure);
        }
    });
    log->debug("{} called from {}", message.command, page_url);
    Invocation inv{std::move(message.command),
                   std::move(message.payload),
                   std::move(message.raw_json),
                   AppHandle(core.shared_from_this()),
                   window_label,
                   std::move(page_url),
                   std::move(responder)};
    return inv;
}

}  // namespace kestrel::detail
