#pragma once
// The self-update plugin: "plugin:updater|check", "download" and "install".
//
//   check               GETs the endpoints in turn until one answers a manifest; null when the offered version
//                       is not newer than the running one (or the endpoint answers 204), otherwise a handle
//                       {id, version, currentVersion, date, body}.
//   download {id, onEvent}
//                       fetches the package, sending {"event": "Started", "data": {"contentLength": N|null}},
//                       {"event": "Progress", "data": {"chunkLength": N}} per piece and {"event": "Finished"} on
//                       the channel `onEvent`, all before it answers null.
//   install {id}        verifies the downloaded bytes' minisign signature with the configured key, then replaces
//                       the program file atomically; answers null.
// Every failure answers a plain text. The manifest's form is described in src/plugins/update_manifest.hpp.

#include <kestrel/plugin.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrel {

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // https addresses of the manifest
    std::string pubkey;                  // Base64 of the minisign public-key file that signs packages
    std::string current_version;         // empty: the application's version
    std::filesystem::path target;        // the program file an install replaces
    std::string ca_file;                 // PEM bundle trusted instead of the system's; empty: the system's
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds check_timeout{30000};  // the whole manifest request
    std::chrono::seconds stall_time{60};             // a download under 1 byte/s for this long is given up
    std::uint64_t max_package_bytes = 512ull << 20;
};

Plugin updater_plugin(UpdaterConfig config);

}  // namespace kestrel
