#pragma once
// The compiled-in application context: identity, the one window, the content-security policy, the capability set
// and the embedded web assets. The update endpoint and key are the updater plugin's (config/updater_settings.hpp).

#include <kestrel/app.hpp>

namespace talvoro {

// Takes no input but the build's own settings (the testing executable adds its test settings); the same
// context every time.
kestrel::Context build_context();

}  // namespace talvoro
