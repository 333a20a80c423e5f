#pragma once
// The interview service's base address (an https origin, no trailing slash), fixed when the program is built.

#include <string>

namespace talvoro {

// Any thread. Builds made with TALVORO_TEST_SETTINGS take TALVORO_TEST_API_BASE_URL from the environment
// instead when it is set and not empty, so tests can point the program at a local server; release builds
// never read it.
std::string service_base_url();

}  // namespace talvoro
