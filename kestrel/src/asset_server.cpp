/*
 * Turns a request URI on the app's scheme into a response with status, headers and body. The path
 * becomes an asset key, a short list of fallback names is tried against the store, and the name
 * that matched decides the MIME type and the script hashes. HTML pages served under a non-empty
 * policy are rewritten on each request: placeholders in the markup become new nonces, and the same
 * nonces go into the policy header, so body and header must come from the same pass. The helpers
 * keep no request state between calls.
 */
#include "asset_server.hpp"

#include "app_core.hpp"
#include "bridge_source.hpp"
#include "glib_util.hpp"

#include <kestrel/bridge.hpp>

#include <gio/gio.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace kestrel::detail {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass and never rescans its output, so "%2541" gives "%41" and not "A". An
// incomplete or non-hex escape such as "%4" or "%zz" is copied through unchanged.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The bound needs both digits inside the view: for "%41", i + 2 is 2 and the size is 3.
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string valid_utf8(const std::string& s) {
    GCharPtr fixed(g_utf8_make_valid(s.data(), static_cast<gssize>(s.size())));
    return fixed.str();
}

struct Directive {
    std::string name;  // lower case
    std::string text;  // as written, trimmed
};

// Empty parts vanish, so "default-src 'self'; ; img-src *" gives two directives. The order is
// kept, and a directive without a value has its whole text as its name.
std::vector<Directive> split_policy(std::string_view policy) {
    std::vector<Directive> out;
    while (!policy.empty()) {
        auto semi = policy.find(';');
        std::string_view part = trim(policy.substr(0, semi));
        policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
        if (part.empty()) continue;
        auto space = part.find_first_of(" \t");
        out.push_back({lower(part.substr(0, space)), std::string(part)});
    }
    return out;
}

// Extends the first directive called name, or else builds one from default-src. With no sources it
// returns early, so the policy does not gain a directive that merely repeats default-src.
void add_sources(std::vector<Directive>& directives, const std::string& name, const std::vector<std::string>& sources) {
    if (sources.empty()) return;
    std::string joined;
    for (const auto& s : sources) joined += " " + s;
    for (auto& d : directives) {
        if (d.name == name) {
            d.text += joined;
            return;
        }
    }
    for (const auto& d : directives) {
        if (d.name == "default-src") {
            // A new directive replaces default-src for its kind of resource rather than adding to
            // it, so the inherited sources must be copied. With "default-src 'self'" and one nonce
            // N, script-src becomes "script-src 'self' 'nonce-N'". Cutting by the name's length
            // also works when the policy wrote the name in capitals, since lowering keeps the
            // length.
            directives.push_back({name, name + d.text.substr(d.name.size()) + joined});
            return;
        }
    }
}

// Replaces each occurrence of `placeholder` with its own fresh nonce; returns the nonces in order.
std::vector<std::string> replace_placeholders(std::string& page, std::string_view placeholder) {
    std::vector<std::string> nonces;
    for (auto pos = page.find(placeholder); pos != std::string::npos; pos = page.find(placeholder, pos)) {
        nonces.push_back(fresh_nonce());
        page.replace(pos, placeholder.size(), nonces.back());
        // Resumes after the inserted nonce, so the inserted text is never searched.
        pos += nonces.back().size();
    }
    return nonces;
}

// Guesses from the content alone, since no file name is passed; the uncertain flag is ignored and
// the best guess is used.
std::string sniffed_type(const Bytes& bytes) {
    gboolean uncertain = FALSE;
    GCharPtr type(g_content_type_guess(nullptr, bytes.data(), bytes.size(), &uncertain));
    if (!type.get()) return "application/octet-stream";
    GCharPtr mime(g_content_type_get_mime_type(type.get()));
    return mime.get() ? mime.str() : "application/octet-stream";
}

SchemeResponse text_response(int status, const std::string& text) {
    return SchemeResponse{status, {{"Content-Type", "text/plain"}}, Bytes(text.begin(), text.end())};
}

}  // namespace

std::string mime_type_for(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {"html", "text/html"},        {"htm", "text/html"},       {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},        {"json", "application/json"},
        {"map", "application/json"},  {"svg", "image/svg+xml"},   {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
        {"webp", "image/webp"},       {"ico", "image/x-icon"},    {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},        {"otf", "font/otf"},
        {"wasm", "application/wasm"}, {"txt", "text/plain"},      {"mp4", "video/mp4"},
        {"webm", "video/webm"},       {"wav", "audio/wav"},       {"mp3", "audio/mpeg"},
        {"xml", "application/xml"},   {"pdf", "application/pdf"},
    };
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "v1.2/readme" has no extension, while
    // "img/A.PNG" is looked up as "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
    auto it = types.find(lower(path.substr(dot + 1)));
    return it == types.end() ? "application/octet-stream" : it->second;
}

std::string asset_key_for_path(std::string_view raw_path) {
    // The trailing slash goes before decoding, so an escaped one survives: "/docs/" gives "docs",
    // but "/docs%2F" gives "docs/". The leading slash goes after decoding, so an escaped one is
    // removed too.
    if (!raw_path.empty() && raw_path.back() == '/') raw_path.remove_suffix(1);
    std::string path = valid_utf8(percent_decode(raw_path));
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    return path;
}

std::string extend_policy(std::string_view policy, const std::vector<std::string>& script_sources,
                          const std::vector<std::string>& style_sources) {
    auto directives = split_policy(policy);
    add_sources(directives, "script-src", script_sources);
    add_sources(directives, "style-src", style_sources);
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.text;
    }
    return out;
}

std::string fresh_nonce() {
    // The static runs sodium_init once, even with concurrent first calls. It returns 1 when the
    // library was already initialised, hence the test for >= 0.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium failed to initialise");
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // 16 bytes encode to 22 characters without padding, and the length macro adds one for the
    // terminating NUL.
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return text;
}

AssetServer::AssetServer(std::shared_ptr<const Assets> assets, std::string policy, std::shared_ptr<spdlog::logger> log)
    : assets_(std::move(assets)), policy_(std::move(policy)), log_(std::move(log)) {}

SchemeResponse AssetServer::serve(const std::string& uri) const {
    // The encoded flag leaves the path's escapes alone, so asset_key_for_path is the one place
    // that decodes them.
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return text_response(404, "Not found");
    // Host and path are copied into strings because the GUri owns the originals and is released
    // below.
    std::string host = g_uri_get_host(parsed) ? lower(g_uri_get_host(parsed)) : "";
    std::string raw_path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
    g_uri_unref(parsed);
    // Another host on the app's scheme is not the app.
    if (host != "localhost") return text_response(404, "Not found");

    std::string path = asset_key_for_path(raw_path);
    if (path == api_module_path) {
        auto source = api_module_source();
        return SchemeResponse{
            200, {{"Content-Type", "text/javascript; charset=utf-8"}}, Bytes(source.begin(), source.end())};
    }

    // For "docs" the order is docs, docs.html, docs/index.html, index.html. The last entry lets a
    // client-side route such as "users/7" load the app's main page, so an unknown path gets status
    // 200 with that page when it exists.
    const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
    std::optional<Bytes> bytes;
    std::string found;
    for (std::size_t i = 0; i < std::size(candidates) && !bytes; ++i) {
        if (assets_) bytes = assets_->get(candidates[i]);
        if (bytes) {
            found = candidates[i];
        } else if (i + 1 < std::size(candidates)) {
            log_->debug("asset {} not found; fallback to {}", candidates[i], candidates[i + 1]);
        }
    }
    // Reached when even index.html is absent or there is no store at all. Past this point assets_
    // is not null.
    if (!bytes) return text_response(500, "asset not found: " + path);

    std::string mime = mime_type_for(found);
    if (mime == "application/octet-stream") mime = sniffed_type(*bytes);
    // Decided before the charset is appended, since the comparison needs the bare type. A page
    // without a known extension still counts as HTML if sniffing says so.
    bool html = mime == "text/html";
    if (mime.rfind("text/", 0) == 0 || mime == "application/json" || mime == "image/svg+xml") mime += "; charset=utf-8";

    SchemeResponse response;
    response.status = 200;
    response.headers.emplace_back("Content-Type", mime);
    if (html && !policy_.empty()) {
        // Works on a copy as a string, because a nonce may differ in length from its placeholder.
        std::string page(bytes->begin(), bytes->end());
        auto script_sources = replace_placeholders(page, script_nonce_placeholder);
        auto style_sources = replace_placeholders(page, style_nonce_placeholder);
        for (auto& n : script_sources) n = "'nonce-" + n + "'";
        for (auto& n : style_sources) n = "'nonce-" + n + "'";
        // Looked up by the name that matched, not the one requested: when "users/7" falls back to
        // index.html, the hashes must be those of index.html.
        auto hashes = assets_->csp_hashes(found);
        script_sources.insert(script_sources.end(), hashes.begin(), hashes.end());
        response.headers.emplace_back("Content-Security-Policy", extend_policy(policy_, script_sources, style_sources));
        response.body.assign(page.begin(), page.end());
    } else {
        response.body = std::move(*bytes);
    }
    return response;
}

}  // namespace kestrel::detail
