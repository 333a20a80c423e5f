#include "text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <memory>

namespace talvoro::text {

namespace {

// The decoder is our own rather than ICU's or GLib's: it validates in place without a UTF-16 copy, treats NUL as
// text (GLib's length-bounded validation does not), and reports the valid prefix and the maximal subparts that
// lossy repair needs.
//
// Length of the well-formed sequence at s[0..n) (n >= 1), or 0 when there is none; `maximal` receives the length
// of the longest prefix that could still have begun one (at least 1): the unit one U+FFFD replaces.
std::size_t sequence_length(const unsigned char* s, std::size_t n, std::size_t& maximal) {
    maximal = 1;
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;  // a continuation byte, an overlong lead (C0, C1) or F5..FF
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (i >= n) return 0;
        const unsigned char b = s[i];
        const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) return 0;
        maximal = i + 1;
    }
    return len;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct CaseMapCloser {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

}  // namespace

std::size_t valid_utf8_prefix(std::string_view s) {
    const auto* p = bytes_of(s);
    std::size_t i = 0, maximal = 0;
    while (i < s.size()) {
        const std::size_t len = sequence_length(p + i, s.size() - i, maximal);
        if (len == 0) break;
        i += len;
    }
    return i;
}

bool is_valid_utf8(std::string_view s) { return valid_utf8_prefix(s) == s.size(); }

std::string utf8_lossy(std::string_view s) {
    std::size_t i = valid_utf8_prefix(s);
    if (i == s.size()) return std::string(s);
    const auto* p = bytes_of(s);
    std::string out(s.substr(0, i));
    while (i < s.size()) {
        std::size_t maximal = 0;
        const std::size_t len = sequence_length(p + i, s.size() - i, maximal);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += maximal;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

std::string utf8_to_lower(std::string_view s) {
    if (is_ascii(s) || !is_valid_utf8(s)) return ascii_lower(s);
    // The root locale: no Turkish or Lithuanian special rules, whatever the process locale is.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) return ascii_lower(s);
    std::string out(s.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                                               static_cast<int32_t>(s.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return ascii_lower(s);
}

}  // namespace talvoro::text
