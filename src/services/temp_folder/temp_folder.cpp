#include "temp_folder.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace talvoro::temp_folder {

std::filesystem::path path() {
    if (const char* t = std::getenv("TMPDIR")) return std::filesystem::path(t);
    return "/tmp";
}

bool is_own_entry_name(std::string_view name) {
    if (name == kEvidenceFolder || name == kJavaDataFolder) return true;
    if (name.size() > kLspWorkspacePrefix.size() && name.substr(0, kLspWorkspacePrefix.size()) == kLspWorkspacePrefix)
        return true;
    // mkdtemp replaces exactly six characters.
    return name.size() == kHistoryCopyPrefix.size() + 6 &&
           name.substr(0, kHistoryCopyPrefix.size()) == kHistoryCopyPrefix;
}

namespace {

std::filesystem::path normal(const std::filesystem::path& p) {
    auto n = (p.empty() ? std::filesystem::path(".") : p).lexically_normal();
    // "/tmp/" and "/tmp" are the same folder.
    if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

// `p` is `folder` or lies under it.
bool at_or_under(const std::filesystem::path& p, const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    auto rel = p.lexically_relative(folder);
    return !rel.empty() && rel.begin()->string() != "..";
}

bool under_own_entry(const std::filesystem::path& p, const std::filesystem::path& root) {
    auto rel = p.lexically_relative(root);
    if (rel.empty()) return false;
    auto first = rel.begin()->string();
    if (first == "." || first == "..") return false;
    return is_own_entry_name(first);
}

}  // namespace

OwnEntries::OwnEntries(const std::filesystem::path& tmp) : given_(normal(tmp)) {
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(given_, ec);
    if (!ec) resolved_ = normal(resolved);
    ts_logs_ = normal(std::filesystem::path(kTsServerLogFolder));
    auto ts = std::filesystem::weakly_canonical(ts_logs_, ec);
    if (!ec) ts_logs_resolved_ = normal(ts);
}

bool OwnEntries::contains(const std::filesystem::path& p) const {
    const auto np = normal(p);
    if (at_or_under(np, ts_logs_) || at_or_under(np, ts_logs_resolved_)) return true;
    return under_own_entry(np, given_) || (!resolved_.empty() && under_own_entry(np, resolved_));
}

}  // namespace talvoro::temp_folder
