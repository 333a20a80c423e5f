#include "image.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace talvoro::capture {

RgbaImage RgbaImage::filled(std::uint32_t width, std::uint32_t height, std::uint32_t rgba_le) {
    RgbaImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(std::size_t(width) * height * 4);
    if (rgba_le != 0) {
        const std::uint8_t px[4] = {std::uint8_t(rgba_le), std::uint8_t(rgba_le >> 8), std::uint8_t(rgba_le >> 16),
                                    std::uint8_t(rgba_le >> 24)};
        for (std::size_t i = 0; i < img.pixels.size(); i += 4) std::memcpy(&img.pixels[i], px, 4);
    }
    return img;
}

namespace {
template <class T>
T clamp_truncate(double v) {
    if (!(v == v)) return 0;  // NaN
    if (v <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);  // truncates toward zero
}
}  // namespace

std::int32_t to_logical(std::int32_t device, float scale) {
    return clamp_truncate<std::int32_t>(device / double(scale));
}
std::uint32_t to_logical(std::uint32_t device, float scale) {
    return clamp_truncate<std::uint32_t>(device / double(scale));
}

DeviceRect device_rect(const Monitor& m) {
    const double s = m.scale_factor;
    return DeviceRect{clamp_truncate<std::int32_t>(m.x * s), clamp_truncate<std::int32_t>(m.y * s),
                      clamp_truncate<std::uint32_t>(m.width * s), clamp_truncate<std::uint32_t>(m.height * s)};
}

float scale_from_resources(const std::string& resources) {
    // Lines of "name:\tvalue"; the last Xft.dpi wins, as in Xlib's database.
    std::string_view text(resources);
    float scale = 1.0f;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = line.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
        if (key != "Xft.dpi") continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        float dpi = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        // A zero, negative or non-finite dpi would give unusable geometry; it counts as not parseable.
        if (ec == std::errc{} && end == value.data() + value.size() && std::isfinite(dpi) && dpi > 0)
            scale = dpi / 96.0f;
        else
            scale = 1.0f;
    }
    return scale;
}

}  // namespace talvoro::capture
