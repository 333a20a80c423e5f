/*
 * Opens a URL outside the app when the call's scope permits it. The handler checks the arguments
 * in turn and rejects at the first problem, then moves the responder into a task for the GUI
 * thread, where the launcher runs and its result becomes the answer. The handler therefore returns
 * true before the URL has been opened.
 */
#include <kestrel/ipc.hpp>
#include <kestrel/opener.hpp>
#include <kestrel/runtime.hpp>

#include "glib_util.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace kestrel {

namespace {

// Patterns are GLib globs matched against the whole URL, where `*` also spans slashes: `https:*`
// covers any URL starting with `https:`. An entry that is not an object with a string `url`
// matches nothing.
bool matches_any(const std::vector<nlohmann::json>& entries, const std::string& url) {
    return std::any_of(entries.begin(), entries.end(), [&](const nlohmann::json& e) {
        if (!e.is_object()) return false;
        auto it = e.find("url");
        return it != e.end() && it->is_string() &&
               g_pattern_match_simple(it->get_ref<const std::string&>().c_str(), url.c_str());
    });
}

Result<void> launch_default(const std::string& url) {
    detail::GErrorPtr error;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) return success();
    return make_error("Failed to open url " + url + ": " + error.message());
}

}  // namespace

bool opener_scope_allows(const Scope& scope, const std::string& url) {
    // A URL with a NUL would be cut short by the matcher.
    if (url.find('\0') != std::string::npos) return false;
    // Deny wins over allow, and an empty allow list permits nothing.
    return matches_any(scope.allow, url) && !matches_any(scope.deny, url);
}

Plugin opener_plugin(UrlLauncher launcher) {
    // An empty launcher selects the desktop's default handler for the URL.
    if (!launcher) launcher = launch_default;
    return Plugin{"opener", [launcher](Invocation& inv) -> bool {
        if (inv.command != "open_url") return false;
        const auto* args = std::get_if<nlohmann::json>(&inv.payload);
        if (!args || !args->is_object()) {
            inv.responder.reject("plugin:opener|open_url expects an object of arguments");
            return true;
        }
        auto url = args->find("url");
        if (url == args->end() || !url->is_string()) {
            inv.responder.reject("plugin:opener|open_url expects `url` to be a string");
            return true;
        }
        std::string target = url->get<std::string>();
        // Naming the program to open with is not offered: the scope grants addresses, not programs.
        auto with = args->find("with");
        // An explicit null is treated like a missing key.
        if (with != args->end() && !with->is_null()) {
            inv.responder.reject("Not allowed to open url " + target + " with " +
                                 (with->is_string() ? with->get<std::string>() : with->dump()));
            return true;
        }
        // A call that carries no scope is checked against this empty one and so refused.
        static const Scope none;
        if (!opener_scope_allows(inv.scope ? *inv.scope : none, target)) {
            inv.responder.reject("Not allowed to open url " + target);
            return true;
        }
        // The task runs after `inv` may be gone, so it owns the responder and a copy of the
        // target. The shared pointer keeps the lambda copyable and lets its const body call the
        // responder's non-const methods.
        auto responder = std::make_shared<Responder>(std::move(inv.responder));
        Runtime::post_gui([launcher, target, responder] {
            auto opened = launcher(target);
            if (opened) {
                responder->resolve(nlohmann::json(nullptr));
            } else {
                responder->reject(opened.message());
            }
        });
        return true;
    }};
}

}  // namespace kestrel
