#pragma once
// The temporary folder and this program's own entries in it (evidence, language-server workspaces,
// browser-history copies), so the file-system monitor can tell the program's own work from the candidate's.

#include <filesystem>
#include <string_view>

namespace talvoro::temp_folder {

// Prefix of the private folder of one history scan: mkdtemp(temp_folder() / (prefix + "XXXXXX")).
inline constexpr std::string_view kHistoryCopyPrefix = "talvoro-history-";
inline constexpr std::string_view kEvidenceFolder = "evidence";
inline constexpr std::string_view kLspWorkspacePrefix = "lsp-workspace-";
inline constexpr std::string_view kJavaDataFolder = "jdtls-workspace-data";
// The TypeScript server's log folder is at this fixed place, whatever TMPDIR is.
inline constexpr std::string_view kTsServerLogFolder = "/tmp/tsserver_logs";

// TMPDIR when it is set, else "/tmp".
std::filesystem::path path();

// True when `name`, an entry directly in the temporary folder, is one of this program's own.
bool is_own_entry_name(std::string_view name);

// This program's own entries of one temporary folder.
class OwnEntries {
public:
    // Resolves the folder's symbolic links once, here.
    explicit OwnEntries(const std::filesystem::path& tmp);

    // True when `p` is, or lies under, one of the entries (or the TypeScript server's log folder). Compared
    // lexically, against the folder as given and as resolved.
    bool contains(const std::filesystem::path& p) const;

private:
    std::filesystem::path given_;
    std::filesystem::path resolved_;
    std::filesystem::path ts_logs_;
    std::filesystem::path ts_logs_resolved_;
};

}  // namespace talvoro::temp_folder
