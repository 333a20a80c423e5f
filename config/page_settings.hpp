#pragma once
// The testing executable's page settings: an object `talvoroPageSettings` that every page finds before its own
// scripts run, and can neither replace nor change. Its fields (config/variant_testing.cpp): `apiBaseUrl`, the
// test service's address (TALVORO_TEST_API_BASE_URL on 127.0.0.1); `developmentSignIn` true, the sign-in form's
// development sign-in (TALVORO_TEST_DEVELOPMENT_SIGN_IN=1); `testHooks` true, the page-side test hooks. The
// shipped executable defines none, so page-side test hooks can exist only in the testing one.

#include <nlohmann/json.hpp>

#include <string>

namespace talvoro {

// The document-start script that defines `settings` (a JSON object) as window.talvoroPageSettings: frozen all the
// way down, not writable, not configurable, not enumerable.
std::string page_settings_script(const nlohmann::json& settings);

}  // namespace talvoro
