#include "context.hpp"

#include "config/embedded_assets.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

#ifndef TALVORO_API_BASE_URL
#define TALVORO_API_BASE_URL "https://api.talvoro.example"
#endif
#ifndef TALVORO_OBJECT_STORAGE_DOMAIN
#define TALVORO_OBJECT_STORAGE_DOMAIN "r2.cloudflarestorage.com"
#endif

namespace talvoro {

const char* api_base_url() { return TALVORO_API_BASE_URL; }

namespace {

std::string host_origin(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    auto host_end = url.find_first_of("/?#", scheme_end + 3);
    return std::string(url.substr(0, host_end));
}

std::string mime_for(std::string_view path) {
    static const std::unordered_map<std::string_view, const char*> types = {
        {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},         {".jpg", "image/jpeg"},        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},      {".woff", "font/woff"},        {".wasm", "application/wasm"},
        {".txt", "text/plain"},        {".map", "application/json"},
    };
    auto dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        if (auto it = types.find(path.substr(dot)); it != types.end()) return it->second;
    }
    return "application/octet-stream";
}

std::string content_security_policy() {
    std::string service = host_origin(TALVORO_API_BASE_URL);
    return "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: https: preview: http://preview.localhost; "
           "connect-src 'self' " + service + " https://*." TALVORO_OBJECT_STORAGE_DOMAIN
           " wss: ws: ipc: preview: http://preview.localhost; "
           "media-src 'self' preview: http://preview.localhost";
}

}  // namespace

kestrel::Context build_context() {
    kestrel::Context c;
    c.info = {"Talvoro Proctor", "1.0.0", "com.talvoro.proctor.desk"};
    kestrel::WindowOptions main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Talvoro Proctor";
    main.inner_size = {1200, 800};
    main.min_inner_size = kestrel::LogicalSize{800, 600};
    main.center = true;
    c.windows.push_back(main);
    c.content_security_policy = content_security_policy();
    // The event commands; the remaining plugin permissions come with the plugins themselves.
    for (const char* name : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                             "plugin:event|emit_to"}) {
        c.capabilities.local_commands.insert(name);
        c.capabilities.remote_commands.insert(name);
    }
    c.capabilities.remote_origins = {"http://localhost:14920"};
    c.capabilities.windows = {"main"};
    c.asset_lookup = [](const std::string& path) -> std::optional<kestrel::Asset> {
        for (const auto& f : assets::all()) {
            if (path == f.path) return kestrel::Asset{mime_for(path), kestrel::Bytes(f.begin, f.end)};
        }
        return std::nullopt;
    };
#ifdef TALVORO_DEV_BUILD
    c.dev_url = "http://localhost:1420/";
#endif
    return c;
}

}  // namespace talvoro
