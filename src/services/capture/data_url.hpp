#pragma once
// Base64 and data URLs for JPEG bytes.

#include <cstdint>
#include <span>
#include <string>

namespace talvoro::capture {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64(std::span<const std::uint8_t> bytes);

// "data:image/jpeg;base64," followed by the bytes in standard Base64.
std::string jpeg_data_url(std::span<const std::uint8_t> jpeg);

}  // namespace talvoro::capture
