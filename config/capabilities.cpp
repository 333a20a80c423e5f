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
    // page script may write, download or run programs. No remote origin is granted anything. Which addresses the
    // opener opens is the opener plugin's own configuration (src/lib/framework_plugins.cpp).
    return caps;
}

}  // namespace talvoro
