/*
 * Turns the JSON text of an update manifest into a checked UpdateManifest. Fields are read one
 * after another and the first problem ends the parse with a message naming the field, so a caller
 * gets either a complete manifest or an error. The signature is only carried along as text here.
 */
#include "update_manifest.hpp"

#include "https_get.hpp"

#include <nlohmann/json.hpp>

namespace kestrel {

namespace {

Result<std::string> required_text(const nlohmann::json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end()) return make_error(std::string("`") + key + "` is missing");
    if (!it->is_string() || it->get_ref<const std::string&>().empty())
        return make_error(std::string("`") + key + "` must be a non-empty string");
    return it->get<std::string>();
}

// A missing key and an explicit null both give an empty optional; an empty string is kept as a
// value.
Result<std::optional<std::string>> optional_text(const nlohmann::json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return make_error(std::string("`") + key + "` must be a string");
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view json_text) {
    // The false turns exceptions off: malformed text gives a discarded value, which must be tested
    // before any other use.
    auto m = nlohmann::json::parse(json_text, nullptr, false);
    if (m.is_discarded()) return make_error("not valid JSON");
    if (!m.is_object()) return make_error("not a JSON object");
    UpdateManifest out;
    auto version = required_text(m, "version");
    if (!version) return version.error();
    auto parsed = SemVer::parse(*version);
    if (!parsed) return make_error("`version` is not a semantic version: " + *version);
    // The version is kept both as written and parsed, the latter for comparing.
    out.version_text = *version;
    out.version = *parsed;
    auto notes = optional_text(m, "notes");
    if (!notes) return notes.error();
    out.notes = *notes;
    auto date = optional_text(m, "date");
    if (!date) return date.error();
    out.date = *date;
    auto url = required_text(m, "url");
    if (!url) return url.error();
    // Checked already here, so an unusable address is reported as a fault of the manifest rather
    // than of a later download.
    if (auto https = https::check_https_url(*url); !https) return make_error("`url`: " + https.message());
    out.url = *url;
    auto signature = required_text(m, "signature");
    if (!signature) return signature.error();
    out.signature = *signature;
    return out;
}

}  // namespace kestrel
