#pragma once
// Replaces a file with new contents so that a reader sees either the old file or the whole new one, also after a
// crash: a temporary file in the same folder, written, given the old file's permissions, flushed to disk, then
// renamed over the old one, and the folder flushed.

#include <kestrel/result.hpp>

#include <cstdint>
#include <filesystem>
#include <span>

namespace kestrel {

// `target` must exist (its permissions are kept). On failure the target is untouched and no temporary is left.
Result<void> atomic_replace(const std::filesystem::path& target, std::span<const std::uint8_t> contents);

}  // namespace kestrel
