#pragma once
// What differs between the two executables of one build: the shipped talvoro-proctor and the testing
// talvoro-proctor-testing. Each links its own variant library (config/config.cmake): variant_shipped.cpp or
// variant_testing.cpp, its own compilation of the service-address lookup, and its own asset table.

#include <kestrel/assets.hpp>

#include <optional>
#include <string>

namespace talvoro {

struct BuildVariant {
    // The one extra connect-src origin of the policy: the testing executable's test base address.
    std::optional<std::string> extra_connect_origin;
    // Under --automation, drivers may take the window to any address (the testing executable only).
    bool navigate_anywhere_under_automation = false;
    // The testing executable's page settings (a frozen object the page sees before its own scripts, e.g. the
    // test base address and the developer pages' test token) and its test hooks belong here.
};

// Any thread.
BuildVariant build_variant();

// This executable's embedded web interface; the testing one also carries the test-only pages.
const kestrel::EmbeddedTable& embedded_web_assets();

}  // namespace talvoro
