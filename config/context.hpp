#pragma once
// The compiled-in application context: identity, the one window, the content-security policy, the
// capability set and the embedded web assets.

#include <kestrel/app.hpp>

namespace talvoro {

// The interview service's base address (https), fixed at build time.
const char* api_base_url();

kestrel::Context build_context();

}  // namespace talvoro
