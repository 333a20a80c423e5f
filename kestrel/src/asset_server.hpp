#pragma once
// Serving the app's own scheme from its asset store: path rules, fallbacks, and the content-security policy
// with fresh nonces and the script hashes on every HTML page. Free of WebKit, so it is tested on its own.

#include <kestrel/assets.hpp>
#include <kestrel/scheme.hpp>

#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::detail {

// The MIME type for a file name's extension; "application/octet-stream" when unknown.
std::string mime_type_for(const std::string& path);

// The request path as a key: one trailing "/" dropped, percent escapes decoded (bytes that are not UTF-8
// become U+FFFD), the leading "/" dropped; empty becomes "index.html".
std::string asset_key_for_path(std::string_view raw_path);

// The policy with `script_sources` added to script-src and `style_sources` to style-src. A directive the
// policy lacks starts from default-src's sources; without either, nothing restricts it and it stays out.
std::string extend_policy(std::string_view policy, const std::vector<std::string>& script_sources,
                          const std::vector<std::string>& style_sources);

// A fresh nonce from the system's CSPRNG (128 bits, URL-safe Base64).
std::string fresh_nonce();

class AssetServer {
public:
    AssetServer(std::shared_ptr<const Assets> assets, std::string policy, std::shared_ptr<spdlog::logger> log);

    // Any thread. The answer for a request of the app's scheme (kestrel://localhost/…).
    SchemeResponse serve(const std::string& uri) const;

private:
    std::shared_ptr<const Assets> assets_;
    std::string policy_;
    std::shared_ptr<spdlog::logger> log_;
};

}  // namespace kestrel::detail
