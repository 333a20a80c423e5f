#include "config/capabilities.hpp"

namespace talvoro {

kestrel::Capabilities app_capabilities() {
    kestrel::Capabilities caps;
    caps.windows = {"main"};
    caps.local_commands = {
        // Self-update.
        "plugin:updater|check",
        "plugin:updater|download",
        "plugin:updater|install",
        // Restart after an update or a permission change.
        "plugin:process|restart",
        // The documentation and privacy-policy addresses.
        "plugin:opener|open_url",
        // Event subscriptions (lsp-transport-ready) and page events.
        "plugin:event|listen",
        "plugin:event|unlisten",
        "plugin:event|emit",
    };
    // No file, HTTP-request or shell grants: the language servers are started natively from fixed paths, and no
    // page script may write, download or run programs. No remote origin is granted anything.
    caps.scopes["opener"].allow = {
        {{"url", "mailto:*"}},
        {{"url", "tel:*"}},
        {{"url", "http://*"}},
        {{"url", "https://*"}},
    };
    return caps;
}

}  // namespace talvoro
