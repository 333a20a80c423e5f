#pragma once
// Folders at fixed, guessable places under the temporary folder (workspaces, the Java data folder, the
// TypeScript server's logs): another user could make them first and read or plant what a server keeps there.
// One is used only when it is a real folder (not a link) of this user with mode 0700.

#include <kestrel/result.hpp>

#include <filesystem>

namespace talvoro::lsp {

// Any thread; blocks on the file system. Creates `dir` with mode 0700 when nothing is there (missing parents
// with the default mode); accepts one that is already a folder of this user with mode 0700. Otherwise an error:
// the system's text, or "{dir} is not a folder of this user with mode 0700" with the path quoted.
kestrel::Result<void> ensure_private_folder(const std::filesystem::path& dir);

}  // namespace talvoro::lsp
