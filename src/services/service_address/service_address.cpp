#include "service_address.hpp"

#include <cstdlib>
#include <string_view>

#ifndef TALVORO_API_BASE_URL
#error "TALVORO_API_BASE_URL must be set by the build"
#endif

namespace talvoro {

std::string service_base_url() {
    std::string base = TALVORO_API_BASE_URL;
#if defined(TALVORO_TEST_SETTINGS) && TALVORO_TEST_SETTINGS
    if (const char* test_base = std::getenv("TALVORO_TEST_API_BASE_URL"); test_base && *test_base) base = test_base;
#endif
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace talvoro
