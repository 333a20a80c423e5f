#pragma once
// UTF-8 checks and conversions for text that comes from outside (file names, browser databases).

#include <string>
#include <string_view>

namespace talvoro::text {

// True when `s` is well-formed UTF-8 (no surrogates, no overlong forms, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// `s` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart).
std::string utf8_lossy(std::string_view s);

// Full Unicode lower-case mapping, the same in every locale. `s` must be valid UTF-8.
std::string utf8_to_lower(std::string_view s);

}  // namespace talvoro::text
