#pragma once
// One page-to-native message: reading it from WebKit and answering it.

#include "glib_util.hpp"

#include <kestrel/ipc.hpp>

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::detail {

class AppCoreImpl;

// Holds WebKit's reply object and the message's own JavaScript context; the answer is built in that context.
class Replier {
public:
    Replier(WebKitScriptMessageReply* reply, JSCValue* message);
    // GUI thread. `text`: the answer's JSON text when ok, otherwise the plain error text.
    void answer(bool ok, const std::string& text);

private:
    GuiOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
    GuiOwned<GObject, unref_gobject> context_;
    bool done_ = false;
};

struct PageMessage {
    std::string command;
    Payload payload;
    std::string raw_json;
};

// One string each way: objects cost far more to carry across WebKit's processes than a string does.
// Page to native: the bridge's token, 'j' (JSON arguments) or 'b' (Base64 bytes), the command name as a JSON
// string literal, then the arguments' JSON text or the Base64 text. Native to page: '1' and the answer's JSON
// text, or '0' and the plain error text.

// Any thread. Reads the message text; the error is the page's answer.
Result<PageMessage> parse_message_text(std::string_view text, const std::string& token);

// GUI thread. Reads the message WebKit hands over; the error is the page's answer.
Result<PageMessage> read_message(JSCValue* value, const std::string& token);

// Any thread. The answer text the bridge reads.
std::string answer_text(bool ok, std::string_view text);

// GUI thread. The invocation with a responder that answers through `replier` on the GUI thread.
std::optional<Invocation> make_invocation(AppCoreImpl& core, PageMessage message, const std::string& window_label,
                                          std::string page_url, std::shared_ptr<Replier> replier);

}  // namespace kestrel::detail
