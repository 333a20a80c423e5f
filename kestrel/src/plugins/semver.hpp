#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release after "-", optional build metadata after "+")
// and their precedence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
    std::string build;                    // ignored by comparisons

    // Strict: no leading "v", no leading zeros in numbers, no empty identifiers.
    static std::optional<SemVer> parse(std::string_view text);
};

// <0, 0 or >0 as `a` has lower, equal or higher precedence than `b` (build metadata does not count).
int compare(const SemVer& a, const SemVer& b);

}  // namespace kestrel
