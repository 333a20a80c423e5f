#pragma once
// The first monitor as a JPEG: the grab of the screenshot commands (the general one and the violation one),
// which take only the first monitor of the list, inside their own task.

#include "screen_source.hpp"

#include <kestrel/result.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace talvoro::capture {

// Fails with "Failed to get screens: {}", "No screens available", "Failed to capture screen: {}",
// "Failed to create image from raw RGBA data" or "Failed to encode JPEG: {}". With a non-empty `log_tag`, every
// failure but the short buffer is also written to standard output as "{log_tag} {error}".
kestrel::Result<std::vector<std::uint8_t>> first_screen_jpeg(ScreenSource& screens, std::uint8_t quality,
                                                             std::string_view log_tag = {});

}  // namespace talvoro::capture
