// The testing executable: the shipped program plus what end-to-end tests need of it.
#include "config/build_variant.hpp"
#include "config/policy.hpp"
#include "services/service_address/service_address.hpp"

#include <kestrel/log.hpp>

#include <cstdlib>
#include <string_view>

namespace talvoro {

BuildVariant build_variant() {
    BuildVariant v;
    v.navigate_anywhere_under_automation = true;
    v.page_settings = nlohmann::json::object();
    // The page publishes its test hooks (window.talvoro.test, under --automation) only when this is set.
    (*v.page_settings)["testHooks"] = true;
    if (auto test_base = test_service_base_url()) {
        // Only the local fake service: the policy never admits another host because of an environment variable.
        if (auto origin = loopback_origin(*test_base)) {
            v.extra_connect_origin = std::move(origin);
            // The page's API client takes this address in place of the built-in one.
            (*v.page_settings)["apiBaseUrl"] = *test_base;
        } else {
            kestrel::progress_err(
                "[Config] TALVORO_TEST_API_BASE_URL is not an http(s) address on 127.0.0.1: "
                "the policy admits no test origin");
        }
    }
    // The sign-in form's development sign-in (a built-in identity, consent and submission for a code given at
    // start) runs only where a test switches it on; without it a code given at start fills the code field only.
    if (const char* on = std::getenv("TALVORO_TEST_DEVELOPMENT_SIGN_IN"); on && std::string_view(on) == "1")
        (*v.page_settings)["developmentSignIn"] = true;
    return v;
}

}  // namespace talvoro
