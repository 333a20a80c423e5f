#include "utf8.hpp"

#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <memory>
#include <vector>

namespace talvoro::text {

namespace {

std::u16string to_utf16(std::string_view s, bool substitute, bool* ok) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    const UChar32 sub = substitute ? 0xFFFD : U_SENTINEL;
    u_strFromUTF8WithSub(nullptr, 0, &needed, s.data(), static_cast<int32_t>(s.size()), sub, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        *ok = false;
        return {};
    }
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), needed, nullptr, s.data(), static_cast<int32_t>(s.size()), sub, nullptr,
                         &status);
    *ok = U_SUCCESS(status);
    return out;
}

std::string to_utf8(const std::u16string& s) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8(nullptr, 0, &needed, s.data(), static_cast<int32_t>(s.size()), &status);
    std::string out(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), needed, nullptr, s.data(), static_cast<int32_t>(s.size()), &status);
    return U_SUCCESS(status) ? out : std::string();
}

struct CaseMapCloser {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

}  // namespace

bool is_valid_utf8(std::string_view s) {
    // Plain ASCII is the common case for URLs and titles.
    bool ascii = true;
    for (unsigned char c : s) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return true;
    bool ok = true;
    to_utf16(s, false, &ok);
    return ok;
}

std::string utf8_lossy(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    bool ok = true;
    return to_utf8(to_utf16(s, true, &ok));
}

std::string utf8_to_lower(std::string_view s) {
    // The root locale: no Turkish or Lithuanian special rules, whatever the process locale is.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) return std::string(s);
    std::string out(s.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                                         static_cast<int32_t>(s.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(s);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return std::string(s);
}

}  // namespace talvoro::text
