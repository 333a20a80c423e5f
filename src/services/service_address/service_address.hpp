#pragma once
// The interview service's base address (an https origin, no trailing slash), fixed when the program is built.
//
// This lookup is compiled twice: into talvoro-proctor as it is, and into talvoro-proctor-testing with
// TALVORO_TEST_SETTINGS, which alone reads TALVORO_TEST_API_BASE_URL so tests can point it at a local server.

#include <optional>
#include <string>

namespace talvoro {

// Any thread. The testing executable's TALVORO_TEST_API_BASE_URL when it is set and not empty; the shipped
// executable never reads it and answers nothing.
std::optional<std::string> test_service_base_url();

// Any thread. The test base address when there is one, else the build's.
std::string service_base_url();

}  // namespace talvoro
