#include "access.hpp"

#include "glib_util.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace kestrel::detail {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

int default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

}  // namespace

std::optional<Origin> parse_origin(std::string_view url) {
    std::string text(url);
    GErrorPtr error;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, error.out());
    if (!uri) return std::nullopt;
    Origin o;
    o.scheme = lower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    o.host = lower(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
    o.port = g_uri_get_port(uri);
    if (o.port < 0) o.port = default_port(o.scheme);
    o.path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    if (o.path.empty()) o.path = "/";
    g_uri_unref(uri);
    return o;
}

AccessPolicy::AccessPolicy(std::string app_scheme, std::set<std::string> custom_schemes, std::string dev_url,
                           Capabilities capabilities)
    : app_scheme_(lower(std::move(app_scheme))), caps_(std::move(capabilities)) {
    for (const auto& s : custom_schemes) custom_schemes_.insert(lower(s));
    if (!dev_url.empty()) dev_ = parse_origin(dev_url);
    for (const auto& r : caps_.remote_origins) {
        if (auto o = parse_origin(r)) remote_origins_.push_back(*o);
    }
}

bool AccessPolicy::under_dev_url(const Origin& o) const {
    if (!dev_ || !o.same_origin(*dev_)) return false;
    const std::string& base = dev_->path;
    if (o.path.compare(0, base.size(), base) == 0) return true;
    // "http://host:1420" and "http://host:1420/" name the same place.
    return base.size() == o.path.size() + 1 && base.back() == '/' && base.compare(0, o.path.size(), o.path) == 0;
}

bool AccessPolicy::is_local(std::string_view page_url) const {
    auto o = parse_origin(page_url);
    if (!o) return false;
    if (o->scheme == app_scheme_ && o->host == "localhost") return true;
    if (custom_schemes_.count(o->scheme)) return true;
    return under_dev_url(*o);
}

bool AccessPolicy::may_navigate(std::string_view url) const {
    if (url == "about:blank" || url == "about:srcdoc") return true;
    auto o = parse_origin(url);
    if (!o) return false;
    if (o->scheme == app_scheme_ && o->host == "localhost") return true;
    return under_dev_url(*o);
}

bool AccessPolicy::remote_origin_matches(std::string_view page_url) const {
    auto o = parse_origin(page_url);
    if (!o) return false;
    return std::any_of(remote_origins_.begin(), remote_origins_.end(),
                       [&](const Origin& r) { return r.same_origin(*o); });
}

bool AccessPolicy::window_matches(std::string_view label) const {
    std::string l(label);
    return std::any_of(caps_.windows.begin(), caps_.windows.end(),
                       [&](const std::string& pattern) { return g_pattern_match_simple(pattern.c_str(), l.c_str()); });
}

std::optional<std::string> AccessPolicy::check(const std::string& command, std::string_view page_url,
                                               std::string_view window_label) const {
    bool local = is_local(page_url);
    bool admitted;
    if (command.rfind("plugin:", 0) == 0) {
        if (!window_matches(window_label)) {
            admitted = false;
        } else if (local) {
            admitted = caps_.local_commands.count(command) > 0;
        } else {
            admitted = remote_origin_matches(page_url) && caps_.remote_commands.count(command) > 0;
        }
    } else {
        // The program's own commands carry no permission entries: local pages only.
        admitted = local;
    }
    if (admitted) return std::nullopt;
    return "Command " + command + " not allowed by ACL";
}

}  // namespace kestrel::detail
