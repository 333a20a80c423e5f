#include "composite.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace talvoro::capture {

using kestrel::Result;

namespace {

// Source-over of one straight-alpha pixel onto another.
inline void blend_over(const std::uint8_t* s, std::uint8_t* d) {
    const unsigned sa = s[3];
    if (sa == 255) {
        std::memcpy(d, s, 4);
        return;
    }
    if (sa == 0) return;
    const unsigned da = d[3];
    const unsigned keep = da * (255 - sa);   // destination share, scaled by 255
    const unsigned oa255 = sa * 255 + keep;  // out alpha, scaled by 255
    for (int c = 0; c < 3; ++c) d[c] = std::uint8_t((s[c] * sa * 255 + d[c] * keep + oa255 / 2) / oa255);
    d[3] = std::uint8_t((oa255 + 127) / 255);
}

void place(const RgbaImage& img, RgbaImage& canvas, std::uint32_t left, std::uint32_t top) {
    const std::size_t row_bytes = std::size_t(img.width) * 4;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const std::uint8_t* src = img.pixels.data() + y * row_bytes;
        std::uint8_t* dst = canvas.pixels.data() + (std::size_t(top + y) * canvas.width + left) * 4;
        bool opaque = true;
        for (std::size_t i = 3; i < row_bytes; i += 4) opaque &= src[i] == 255;
        if (opaque) {
            std::memcpy(dst, src, row_bytes);
            continue;
        }
        for (std::size_t i = 0; i < row_bytes; i += 4) blend_over(src + i, dst + i);
    }
}

}  // namespace

RgbaImage compose_side_by_side(std::vector<RgbaImage>&& images) {
    if (images.size() == 1) return std::move(images.front());
    RgbaImage canvas;
    for (const auto& img : images) {
        canvas.width += img.width;
        canvas.height = std::max(canvas.height, img.height);
    }
    canvas.pixels.assign(std::size_t(canvas.width) * canvas.height * 4, 0);
    std::uint32_t left = 0;
    for (const auto& img : images) {
        place(img, canvas, left, (canvas.height - img.height) / 2);
        left += img.width;
    }
    return canvas;
}

Result<RgbaImage> capture_screens(const std::vector<Monitor>& monitors, const GrabFn& grab) {
    std::vector<RgbaImage> images;
    images.reserve(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        auto img = grab(monitors[i]);
        if (!img) {
            kestrel::progress_err(fmt::format("[CAPTURE] Failed to capture screen {}: {}", i, img.message()));
            continue;
        }
        images.push_back(std::move(img).value());
    }
    if (images.empty()) return kestrel::make_error("No screens could be captured");
    return compose_side_by_side(std::move(images));
}

Result<RgbaImage> capture_screens(X11Capture& x11, const std::vector<Monitor>& monitors) {
    return capture_screens(monitors, [&](const Monitor& m) { return x11.capture(m); });
}

Result<RgbaImage> capture_screens(ScreenSource& source, const std::vector<Monitor>& monitors) {
    return capture_screens(monitors, [&](const Monitor& m) { return source.capture(m); });
}

Result<RgbaImage> capture_screens(const std::vector<Monitor>& monitors) {
    auto x11 = X11Capture::open();
    if (!x11) {
        const std::string why = x11.message();
        return capture_screens(monitors, [&](const Monitor&) -> Result<RgbaImage> { return kestrel::make_error(why); });
    }
    return capture_screens(*x11.value(), monitors);
}

}  // namespace talvoro::capture
