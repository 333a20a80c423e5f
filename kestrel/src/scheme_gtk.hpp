#pragma once
// Custom URI schemes on WebKit: requests in, answers out on the GUI thread.

#include "app_core.hpp"

#include <kestrel/app.hpp>
#include <kestrel/assets.hpp>
#include <kestrel/scheme.hpp>

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace kestrel::detail {

// GUI thread, before any webview exists.
void register_scheme(WebKitWebContext* context, WebKitSecurityManager* security, SchemeEntry entry,
                     std::weak_ptr<AppCoreImpl> core);

// The app's own scheme: the asset store (and the web-side module), HTML with the policy, nonces and hashes.
SchemeHandler make_asset_handler(std::shared_ptr<const Assets> assets, std::string csp);

}  // namespace kestrel::detail
