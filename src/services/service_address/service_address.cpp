#include "service_address.hpp"

#include <deployment.hpp>

#include <cstdlib>

namespace talvoro {

std::optional<std::string> test_service_base_url() {
#if defined(TALVORO_TEST_SETTINGS) && TALVORO_TEST_SETTINGS
    if (const char* test_base = std::getenv("TALVORO_TEST_API_BASE_URL"); test_base && *test_base) return test_base;
#endif
    return std::nullopt;
}

std::string service_base_url() {
    std::string base = test_service_base_url().value_or(deployment::api_base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace talvoro
