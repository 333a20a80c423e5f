/*
 * Handles the open_url command by handing an address to the desktop's default handler, if the
 * configured patterns allow it. The plugin's handle function claims the command and moves the
 * invocation into the open_url coroutine, which answers it on each of its paths. The address is
 * checked for form first, then against the patterns, and only then launched through run_blocking.
 */
#include <kestrel/log.hpp>
#include <kestrel/plugins/opener.hpp>
#include <kestrel/runtime.hpp>

#include "../glib_util.hpp"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace kestrel {

namespace {

Result<void> open_with_default_handler(const std::string& url) {
    detail::GErrorPtr error;
    // GIO picks the handler registered for the scheme and starts it with the address as one argument; no shell.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out()))
        return make_error("Failed to open url " + url + ": " + error.message());
    return success();
}

// Both parameters are taken by value, because the coroutine can outlive the call that started it;
// the shared pointer keeps the configuration alive across the co_await.
Task<void> open_url(std::shared_ptr<const OpenerConfig> config, Invocation inv) {
    const auto* args = std::get_if<nlohmann::json>(&inv.payload);
    if (!args || !args->is_object() || !args->contains("url") || !(*args)["url"].is_string()) {
        inv.responder.reject("plugin:opener|open_url expects `url` to be a string");
        co_return;
    }
    std::string url = (*args)["url"].get<std::string>();
    // A valid absolute address without blanks or control characters, which GLib's parser would let through.
    bool allowed = std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }) &&
                   g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (allowed) {
        allowed = false;
        // One matching pattern is enough. With an empty list allowed stays false, so nothing can
        // be opened.
        for (const auto& pattern : config->allowed_urls) allowed = allowed || url_pattern_matches(pattern, url);
    }
    if (!allowed) {
        inv.responder.reject("Not allowed to open url " + url);
        co_return;
    }
    auto launch = [url] { return open_with_default_handler(url); };
    auto opened = co_await run_blocking(std::move(launch));
    if (!opened) {
        logger("opener")->warn("{}", opened.message());
        inv.responder.reject(opened.message());
        co_return;
    }
    inv.responder.resolve(nlohmann::json(nullptr));
}

}  // namespace

bool url_pattern_matches(const std::string& pattern, const std::string& url) {
    // Iterative glob with '*' only: on a mismatch, let the last star take one more character.
    std::size_t p = 0, u = 0, star = std::string::npos, mark = 0;
    while (u < url.size()) {
        // star is the place of the last '*' and mark the point in url up to which it reaches. For
        // "a*c" and "abcc" the star first takes "b", then c matches too early with one character
        // left, so the star grows to "bc" and the last c matches.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = u;
        } else if (p < pattern.size() && pattern[p] == url[u]) {
            ++p;
            ++u;
        } else if (star != std::string::npos) {
            p = star + 1;
            u = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over at the end match nothing; any other remaining character means the url was
    // too short.
    return p == pattern.size();
}

Plugin opener_plugin(OpenerConfig config) {
    auto shared = std::make_shared<const OpenerConfig>(std::move(config));
    Plugin plugin;
    plugin.key = "opener";
    plugin.handle = [shared](Invocation& inv) -> bool {
        // On false the invocation is left untouched; after the move below it must not be used
        // here.
        if (inv.command != "open_url") return false;
        Runtime::get().spawn(open_url(shared, std::move(inv)));
        return true;
    };
    return plugin;
}

}  // namespace kestrel
