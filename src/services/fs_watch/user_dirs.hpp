#pragma once
// The desktop's user folders as its user-folder configuration (user-dirs.dirs) names them.

#include <filesystem>
#include <optional>
#include <string_view>

namespace talvoro::fs_watch {

// The user's home folder: HOME when set and not empty, else the password database's entry for this user.
std::optional<std::filesystem::path> home_folder();

// The folder the configuration gives for `name` ("DOWNLOAD", "DESKTOP", "DOCUMENTS", ...), from
// $XDG_CONFIG_HOME/user-dirs.dirs (an absolute XDG_CONFIG_HOME, else ~/.config). None when the file or the
// entry is missing, when the value is neither "$HOME/..." nor absolute, or when it is the home folder
// itself (the configuration's way of saying the folder is not used). Never a fallback.
std::optional<std::filesystem::path> user_dir(std::string_view name);

// The value of one XDG_<name>_DIR entry in the text of a user-dirs.dirs file, expanded against `home`.
std::optional<std::filesystem::path> parse_user_dir(std::string_view config_text, std::string_view name,
                                                    const std::filesystem::path& home);

}  // namespace talvoro::fs_watch
