#pragma once
// Scratch projects under the temporary folder that the proxy's servers take as their root folder. They persist
// between runs: the project files are written again on every call, a kept main.rs or node_modules link stays.

#include "lsp/launch_config.hpp"

#include <optional>
#include <string>

namespace talvoro::lsp {

// Any thread; blocks on the file system. The workspace folder of `language` (compared in lower case), or none
// when the language has none or a required step failed.
std::optional<std::string> prepare_workspace(const std::string& language);
std::optional<std::string> prepare_workspace(const std::string& language, const LaunchContext& context);

// The files as written (tests compare them byte for byte).
std::string tsconfig_json();
std::string go_mod();
std::string cargo_toml();
std::string main_rs();

}  // namespace talvoro::lsp
