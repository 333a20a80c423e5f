/*
 * Lets WebKit load custom URI schemes through SchemeHandler functions. on_request copies what
 * WebKit knows about a request into a SchemeRequest and calls the handler with a responder, which
 * may be used later and from another thread. The answer goes through Runtime::post_gui to a
 * PendingRequest, which finishes the WebKit request at most once and fails it if no answer came.
 * make_asset_handler builds a handler that answers from the asset store before it returns.
 */
#include "scheme_gtk.hpp"

#include "asset_server.hpp"
#include "glib_util.hpp"

#include <kestrel/bridge.hpp>
#include <kestrel/log.hpp>

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>

namespace kestrel::detail {

namespace {

struct SchemeContext {
    SchemeEntry entry;
    // Weak, so a registered scheme does not keep the app core alive.
    std::weak_ptr<AppCoreImpl> core;
};

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

void finish_error(WebKitURISchemeRequest* request, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    // g_bytes_new copies the body, so WebKit can read the stream after the response object is
    // gone.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (lower(name) == "content-type") {
            // The content type is set without its parameters: "text/html; charset=utf-8" gives
            // "text/html". Without a semicolon find returns npos and the whole value is kept. The
            // full header is still sent.
            std::string mime = value.substr(0, value.find(';'));
            while (!mime.empty() && mime.back() == ' ') mime.pop_back();
            webkit_uri_scheme_response_set_content_type(answer, mime.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// One request waiting for its answer. Whichever thread lets go of it last, WebKit is only touched on the GUI
// thread; a request nobody answered is failed rather than left hanging.
class PendingRequest {
public:
    // Takes its own reference, because the answer may come after on_request has returned.
    explicit PendingRequest(WebKitURISchemeRequest* request, std::string uri)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), uri_(std::move(uri)) {}
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    ~PendingRequest() {
        // The closure may run after this object is gone, so it captures copies and not `this`.
        WebKitURISchemeRequest* r = request_;
        bool answered = answered_.load();
        std::string uri = uri_;
        auto release = [r, answered, uri] {
            if (!answered) {
                logger("kestrel")->error("request for {} was dropped without an answer", uri);
                finish_error(r, "the scheme handler did not answer");
            }
            g_object_unref(r);
        };
        if (Runtime::on_gui_thread()) {
            release();
        } else {
            Runtime::post_gui(release);
        }
    }

    // GUI thread.
    void respond(const SchemeResponse& response) {
        // The first answer wins and later ones are ignored, since a WebKit request must be
        // finished only once.
        if (answered_.exchange(true)) return;
        finish(request_, response);
    }

private:
    WebKitURISchemeRequest* request_;
    std::string uri_;
    std::atomic<bool> answered_{false};
};

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* ctx = static_cast<SchemeContext*>(data);
    SchemeRequest r;
    r.uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    r.method = method ? method : "GET";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        // The callback runs before this call returns, so it can fill the local record directly.
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer out) {
                static_cast<Headers*>(out)->emplace_back(name, value);
            },
            &r.headers);
    }
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
        const char* uri = webkit_web_view_get_uri(view);
        r.page_url = uri ? uri : "";
    }
    auto core = ctx->core.lock();
    // A page with no known URL, or a core that is already gone, counts as not local.
    r.page_is_local = core && !r.page_url.empty() && core->access().is_local(r.page_url);

    // The responder's closure shares this object. A handler that drops its responder unused
    // thereby triggers the destructor, which fails the request.
    auto pending = std::make_shared<PendingRequest>(request, r.uri);
    SchemeResponder responder([pending](SchemeResponse response) {
        Runtime::post_gui([pending, response = std::move(response)] { pending->respond(response); });
    });
    try {
        ctx->entry.handler(r, responder);
    } catch (const std::exception& e) {
        logger("kestrel")->error("handler of scheme `{}` threw: {}", ctx->entry.scheme, e.what());
        // Has no effect if respond already ran before the handler threw.
        responder.respond(SchemeResponse{500, {{"Content-Type", "text/plain"}}, Bytes{}});
    }
}

void free_context(gpointer data) { delete static_cast<SchemeContext*>(data); }

}  // namespace

void register_scheme(WebKitWebContext* context, WebKitSecurityManager* security, SchemeEntry entry,
                     std::weak_ptr<AppCoreImpl> core) {
    // Copied first, because entry is moved into the context below while these values are still
    // needed.
    std::string name = entry.scheme;
    bool secure = entry.options.secure;
    bool cors = entry.options.cors_enabled;
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_request,
                                           new SchemeContext{std::move(entry), std::move(core)}, free_context);
    if (secure) webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    if (cors) webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

SchemeHandler make_asset_handler(std::shared_ptr<const Assets> assets, std::string csp) {
    // Shared, so copies of the returned handler use the same server.
    auto server = std::make_shared<AssetServer>(std::move(assets), std::move(csp), logger("kestrel"));
    return [server](const SchemeRequest& request, SchemeResponder responder) {
        responder.respond(server->serve(request.uri));
    };
}

}  // namespace kestrel::detail
