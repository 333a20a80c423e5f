#pragma once
// One page-to-native message: reading it from WebKit and answering it.

#include "glib_util.hpp"

#include <kestrel/ipc.hpp>

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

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

// GUI thread. Reads {cmd, args: JSON text | bytes64: Base64 text, key}; the error is the page's answer.
Result<PageMessage> read_message(JSCValue* value, const std::string& token);

// GUI thread. The invocation with a responder that answers through `replier` on the GUI thread.
std::optional<Invocation> make_invocation(AppCoreImpl& core, PageMessage message, const std::string& window_label,
                                          std::string page_url, std::shared_ptr<Replier> replier);

}  // namespace kestrel::detail
