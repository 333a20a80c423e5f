#include "first_screen.hpp"

#include "jpeg.hpp"

#include <kestrel/log.hpp>

#include <limits>
#include <string>

namespace talvoro::capture {

kestrel::Result<std::vector<std::uint8_t>> first_screen_jpeg(ScreenSource& screens, std::uint8_t quality,
                                                             std::string_view log_tag) {
    auto fail = [&](std::string error) {
        if (!log_tag.empty()) kestrel::progress_out(std::string(log_tag) + " " + error);
        return kestrel::make_error(std::move(error));
    };
    auto listed = screens.monitors();
    if (!listed) return fail("Failed to get screens: " + listed.message());
    if (listed->empty()) return fail("No screens available");
    auto grabbed = screens.capture(listed->front());
    if (!grabbed) return fail("Failed to capture screen: " + grabbed.message());
    const RgbaImage& img = grabbed.value();
    const std::uint64_t pixels = std::uint64_t(img.width) * img.height;
    if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || pixels * 4 > img.pixels.size())
        return kestrel::make_error("Failed to create image from raw RGBA data");
    JpegEncoder encoder;
    auto jpeg = encoder.encode(img, quality);
    if (!jpeg) return fail("Failed to encode JPEG: " + jpeg.message());
    return std::move(jpeg).value();
}

}  // namespace talvoro::capture
