#pragma once
// The update manifest the update endpoint answers, a JSON object:
//   {"version": "1.2.0",                      semantic version of the offered release (required)
//    "notes": "What changed ...",             release notes (optional: text or null)
//    "date": "2025-06-01T12:00:00Z",          release date as RFC 3339 (optional: text or null)
//    "url": "https://host/path/package",      the package, https only (required)
//    "signature": "..."}                      Base64 of the package's minisign signature file (required)
// Other members are ignored.

#include "semver.hpp"

#include <kestrel/result.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

struct UpdateManifest {
    std::string version_text;
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;
};

// The error says which member is wrong.
Result<UpdateManifest> parse_update_manifest(std::string_view json_text);

}  // namespace kestrel
