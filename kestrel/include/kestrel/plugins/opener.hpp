#pragma once
// The opener plugin ("plugin:opener|open_url"): hands an address to the desktop's default handler for its scheme.

#include <kestrel/plugin.hpp>

#include <string>
#include <vector>

namespace kestrel {

struct OpenerConfig {
    // Address patterns that may be opened; '*' matches any run of characters. Anything else is refused with
    // "Not allowed to open url {url}".
    std::vector<std::string> allowed_urls{"https://*", "mailto:*"};
};

// "open_url" {url}: the address goes unchanged, as one argument, to GIO's default handler (no shell); answers null.
Plugin opener_plugin(OpenerConfig config = {});

// True when `url` matches `pattern` ('*' matches any run of characters, everything else itself).
bool url_pattern_matches(const std::string& pattern, const std::string& url);

}  // namespace kestrel
