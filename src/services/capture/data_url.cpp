#include "data_url.hpp"

#include <sodium.h>

#include <string_view>

namespace talvoro::capture {

namespace {
void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t prefix = out.size();
    // The encoded length counts the terminating NUL that sodium writes.
    const std::size_t encoded = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(prefix + encoded);
    sodium_bin2base64(out.data() + prefix, encoded, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(prefix + encoded - 1);
}
}  // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

std::string jpeg_data_url(std::span<const std::uint8_t> jpeg) {
    constexpr std::string_view prefix = "data:image/jpeg;base64,";
    std::string out;
    out.reserve(prefix.size() + sodium_base64_ENCODED_LEN(jpeg.size(), sodium_base64_VARIANT_ORIGINAL));
    out.append(prefix);
    append_base64(out, jpeg);
    return out;
}

}  // namespace talvoro::capture
