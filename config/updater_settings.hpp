#pragma once
// The self-update settings: the manifest endpoint (the interview service's base address followed by
// "/updates/latest") and the public key that signs packages, both fixed when the program is built.

#include <string>

namespace talvoro {

struct UpdaterSettings {
    std::string endpoint;
    std::string pubkey;   // Base64 of a minisign public-key file; empty when the build names no key
    std::string ca_file;  // empty: the system's certificate store
};

// Any thread. Compiled per executable (config/config.cmake): the testing one, built with TALVORO_TEST_SETTINGS,
// takes TALVORO_TEST_UPDATE_ENDPOINT, TALVORO_TEST_UPDATE_PUBKEY and TALVORO_TEST_CA_FILE from the environment
// instead when they are set and not empty, so tests can serve updates from a local server with a test CA and key;
// the shipped one never reads them.
UpdaterSettings updater_settings();

}  // namespace talvoro
