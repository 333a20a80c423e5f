#pragma once
// The opener plugin (key "opener"): `open_url` hands an address to the desktop's handler for its scheme.
// The plugin's scope decides which addresses: allow and deny entries {"url": glob}, where '*' matches any text.

#include <kestrel/plugin.hpp>
#include <kestrel/result.hpp>

#include <functional>
#include <string>

namespace kestrel {

// Opens `url`; called on the GUI thread.
using UrlLauncher = std::function<Result<void>(const std::string& url)>;

// The launcher defaults to the desktop's default application for the address's scheme (GIO).
Plugin opener_plugin(UrlLauncher launcher = {});

// True when `url` matches an allow entry of `scope` and no deny entry.
bool opener_scope_allows(const Scope& scope, const std::string& url);

}  // namespace kestrel
