#include "preview_scheme.hpp"

#include "lib/text.hpp"
#include "state/app_state.hpp"

namespace talvoro {

namespace {

std::string header_value(const kestrel::Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers) {
        if (text::ascii_iequals(k, name)) return v;
    }
    return {};
}

// "scheme://host[:port]" of a page address.
std::string origin_of(const std::string& url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return {};
    auto host_end = url.find_first_of("/?#", scheme_end + 3);
    return url.substr(0, host_end);
}

}  // namespace

kestrel::SchemeResponse serve_preview_frame(const AppState& state, const kestrel::SchemeRequest& request) {
    kestrel::SchemeResponse r;
    if (!request.page_is_local) {
        r.status = 403;
        return r;
    }
    std::string origin = header_value(request.headers, "Origin");
    if (origin.empty()) origin = origin_of(request.page_url);
    std::vector<std::uint8_t> frame = state.latest_frame->get();
    r.headers = {{"Content-Type", "image/jpeg"}, {"Access-Control-Allow-Origin", origin}};
    if (!frame.empty()) {
        r.status = 200;
        r.headers.emplace_back("Cache-Control", "no-cache, no-store, must-revalidate");
        r.body = std::move(frame);
    } else {
        r.status = 204;
    }
    return r;
}

kestrel::SchemeHandler make_preview_handler(std::shared_ptr<kestrel::AppHandle> app) {
    return [app](const kestrel::SchemeRequest& request, kestrel::SchemeResponder responder) {
        auto state = (app && *app) ? app->state<AppState>() : nullptr;
        if (!state) {
            // Requests cannot arrive before set-up registers the state; answer like "no frame yet".
            AppState empty;
            responder.respond(serve_preview_frame(empty, request));
            return;
        }
        responder.respond(serve_preview_frame(*state, request));
    };
}

}  // namespace talvoro
