#pragma once
// How the two managers start typescript-language-server: the copy installed beside the executable when there is
// one, else one that npx finds already installed. npx is never allowed to fetch a package at call time.

#include "lsp/child_process.hpp"

#include <filesystem>
#include <optional>

namespace talvoro::lsp {

struct TypeScriptLaunch {
    SpawnRequest serve;  // speaks the protocol on its standard streams
    SpawnRequest probe;  // prints the version and ends; a non-zero exit means the server is not there
};

// `exe_dir` is the running executable's folder (none: only npx is tried).
TypeScriptLaunch typescript_launch(const std::optional<std::filesystem::path>& exe_dir);

}  // namespace talvoro::lsp
