#pragma once
// Which plugin commands the app's pages may call.

#include <kestrel/app.hpp>

namespace talvoro {

// Local pages of the window "main" may call exactly the plugin commands the web interface uses; remote pages
// none. The program's own commands need no entry: kestrel admits them for local pages only.
kestrel::Capabilities app_capabilities();

}  // namespace talvoro
