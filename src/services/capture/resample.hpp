#pragma once
// Thumbnail geometry and area-averaging (box) resampling of RGBA images.

#include "image.hpp"

#include <cstdint>

namespace talvoro::capture {

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

// The size that fits `width` x `height` into `box_width` x `box_height` keeping the aspect ratio, enlarging as
// well as shrinking: ratio = min(box_width / width, box_height / height) in double precision, each side
// rounded half away from zero and at least 1.
Size fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height);

// Each output pixel is the area-weighted mean of the source pixels under it (all four channels).
RgbaImage resize_box(const RgbaImage& src, Size size);

}  // namespace talvoro::capture
