#pragma once
// What differs between the two executables of one build: the shipped talvoro-proctor and the testing
// talvoro-proctor-testing. Each links its own variant library (config/config.cmake): variant_shipped.cpp or
// variant_testing.cpp, its own compilation of the service-address lookup, and its own asset table.

#include <kestrel/assets.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace talvoro {

struct BuildVariant {
    // The one extra connect-src origin of the policy: the testing executable's test base address.
    std::optional<std::string> extra_connect_origin;
    // Under --automation, drivers may take the window to any address (the testing executable only).
    bool navigate_anywhere_under_automation = false;
    // The testing executable's page settings (config/page_settings.hpp): a JSON object the page sees, frozen,
    // before its own scripts. Nothing in the shipped executable, which so has no page-side test hooks.
    std::optional<nlohmann::json> page_settings;
};

// Any thread.
BuildVariant build_variant();

// This executable's embedded web interface; the testing one also carries the test-only pages.
const kestrel::EmbeddedTable& embedded_web_assets();

}  // namespace talvoro
