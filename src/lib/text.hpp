#pragma once
// Text that comes from outside (process names, file names, clipboard contents, browser databases, environment
// variables): UTF-8 validation and lossy repair, ASCII and Unicode lower-casing. The only copy of these rules in
// the program.
//
// Well-formed UTF-8 here is Unicode's: no overlong forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF,
// no sequence cut short. A NUL byte is a character like any other.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvoro::text {

// True when all of `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// The length of the longest well-formed prefix of `s` (s.size() when all of it is).
std::size_t valid_utf8_prefix(std::string_view s);

// `s` with every maximal ill-formed subpart replaced by U+FFFD: a sequence cut short is one replacement, a byte
// that can begin no sequence (an overlong lead, a surrogate's second byte) one each. Well-formed text comes back
// as it is.
std::string utf8_lossy(std::string_view s);

// ASCII letters A-Z lower-cased; every other byte, multi-byte sequences included, kept as it is.
std::string ascii_lower(std::string_view s);

// Equal but for the letter case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);

// `s` begins with `prefix`, ASCII letters compared without case.
bool ascii_istarts_with(std::string_view s, std::string_view prefix);

// Full Unicode lower case, the same in every locale (no Turkish or Lithuanian rules): the Kelvin sign becomes
// 'k', a word-final capital sigma 'ς'. Text that is not well-formed UTF-8 gets only its ASCII letters
// lower-cased.
std::string utf8_to_lower(std::string_view s);

}  // namespace talvoro::text
