#pragma once
// Pixel buffers and monitor records of the screen-capture facility.

#include <cstdint>
#include <string>
#include <vector>

namespace talvoro::capture {

// 8 bits per channel, red, green, blue, alpha; rows from the top, no padding. sRGB.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    static RgbaImage filled(std::uint32_t width, std::uint32_t height, std::uint32_t rgba_le = 0);
};

// A monitor as the facility lists it: geometry in logical pixels and the scale factor that turns it back into
// device pixels. Listing order is RandR's.
struct Monitor {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale_factor = 1.0f;
    bool is_primary = false;  // RandR's primary flag
};

// The device-pixel rectangle a capture of `m` covers: the logical rectangle multiplied back by the scale
// factor, truncated toward zero.
struct DeviceRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
DeviceRect device_rect(const Monitor& m);

// Logical value of a device coordinate or length: divided by the scale factor, truncated toward zero.
std::int32_t to_logical(std::int32_t device, float scale);
std::uint32_t to_logical(std::uint32_t device, float scale);

// Scale factor from the X resource database text (RESOURCE_MANAGER): Xft.dpi / 96, or 1 when the resource is
// absent or is not a finite positive number.
float scale_from_resources(const std::string& resources);

}  // namespace talvoro::capture
