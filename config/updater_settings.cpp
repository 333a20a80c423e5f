#include "updater_settings.hpp"

#include "services/service_address/service_address.hpp"

#include <deployment.hpp>

#include <cstdlib>

namespace talvoro {

namespace {
#if defined(TALVORO_TEST_SETTINGS) && TALVORO_TEST_SETTINGS
void take_test_setting(const char* name, std::string& value) {
    if (const char* v = std::getenv(name); v && *v) value = v;
}
#endif
}  // namespace

UpdaterSettings updater_settings() {
    UpdaterSettings s;
    s.endpoint = service_base_url() + "/updates/latest";
    s.pubkey = deployment::update_pubkey;
#if defined(TALVORO_TEST_SETTINGS) && TALVORO_TEST_SETTINGS
    take_test_setting("TALVORO_TEST_UPDATE_ENDPOINT", s.endpoint);
    take_test_setting("TALVORO_TEST_UPDATE_PUBKEY", s.pubkey);
    take_test_setting("TALVORO_TEST_CA_FILE", s.ca_file);
#endif
    return s;
}

}  // namespace talvoro
