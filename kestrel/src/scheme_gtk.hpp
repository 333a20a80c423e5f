#pragma once
// Custom URI schemes on WebKit: requests in, answers out on the GUI thread.

#include "app_core.hpp"

#include <kestrel/app.hpp>
#include <kestrel/scheme.hpp>

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace kestrel::detail {

// GUI thread, before any webview exists.
void register_scheme(WebKitWebContext* context, WebKitSecurityManager* security, SchemeEntry entry,
                     std::weak_ptr<AppCoreImpl> core);

// The app's own scheme: embedded assets (and the web-side module) with correct types; HTML with the policy.
SchemeHandler make_asset_handler(std::function<std::optional<Asset>(const std::string&)> lookup, std::string csp);

// The MIME type for a file name's extension; "application/octet-stream" when unknown.
std::string mime_type_for(const std::string& path);

}  // namespace kestrel::detail
