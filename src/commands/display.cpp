#include "display.hpp"

#include "services/capture/data_url.hpp"
#include "services/capture/jpeg.hpp"
#include "services/capture/resample.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace talvoro {
namespace display {

using kestrel::progress_out;

namespace {
constexpr std::uint32_t kThumbWidth = 1920;
constexpr std::uint32_t kThumbHeight = 1080;
constexpr int kThumbQuality = 50;
}  // namespace

kestrel::Result<std::string> make_thumbnail(capture::ScreenSource& screens, const capture::Monitor& monitor) {
    auto grabbed = screens.capture(monitor);
    if (!grabbed) return kestrel::make_error("Failed to capture screen: " + grabbed.message());
    const capture::RgbaImage& img = grabbed.value();
    const std::uint64_t pixels = std::uint64_t(img.width) * img.height;
    if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || pixels * 4 > img.pixels.size())
        return kestrel::make_error("Failed to create image from raw RGBA data");
    const capture::Size size = capture::fit_within(img.width, img.height, kThumbWidth, kThumbHeight);
    const capture::RgbaImage thumb = capture::resize_box(img, size);
    capture::JpegEncoder encoder;
    auto jpeg = encoder.encode(thumb, kThumbQuality);
    if (!jpeg) return kestrel::make_error("Failed to encode thumbnail: " + jpeg.message());
    return capture::jpeg_data_url(jpeg.value());
}

kestrel::Task<Reply> get_display_info(capture::ScreenSource& screens) {
    auto listed = screens.monitors();
    if (!listed) co_return kestrel::make_error("Failed to get display info: " + listed.message());
    const auto& monitors = listed.value();
    json all = json::array();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        const double scale = m.scale_factor;
        json entry;
        entry["id"] = i;
        entry["width"] = m.width;
        entry["height"] = m.height;
        entry["x"] = m.x;
        entry["y"] = m.y;
        entry["scale"] = std::isfinite(scale) ? json(scale) : json(nullptr);
        entry["name"] = fmt::format("Display {}", i + 1);
        all.push_back(std::move(entry));
    }
    json result;
    result["displayCount"] = monitors.size();
    result["hasMultipleMonitors"] = monitors.size() > 1;
    result["allDisplays"] = std::move(all);
    progress_out(fmt::format("[DISPLAY] Retrieved info for {} displays", monitors.size()));
    co_return JsonValue(result);
}

kestrel::Task<Reply> get_screen_sources(capture::ScreenSource& screens) {
    progress_out("[DISPLAY] get_screen_sources called - enumerating available screens");
    auto listed = screens.monitors();
    if (!listed) {
        std::string error = "Failed to enumerate screens: " + listed.message();
        progress_out("[DISPLAY] Error: " + error);
        co_return kestrel::make_error(std::move(error));
    }
    const auto& monitors = listed.value();
    ordered_json sources = ordered_json::array();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        ordered_json source;
        source["id"] = fmt::format("screen_{}", i);
        source["name"] = fmt::format("Screen {}", i + 1);
        source["display_id"] = std::uint32_t(i);
        progress_out(fmt::format("[DISPLAY] Processing screen {}: {} ({}x{})", i, source["name"].get<std::string>(),
                                 m.width, m.height));
        auto thumb = make_thumbnail(screens, m);
        if (thumb) {
            source["thumbnail"] = std::move(thumb).value();
        } else {
            progress_out(fmt::format("[DISPLAY] Warning: Failed to capture thumbnail for {}: {}",
                                     source["name"].get<std::string>(), thumb.message()));
            source["thumbnail"] = "";
        }
        sources.push_back(std::move(source));
    }
    progress_out(fmt::format("[DISPLAY] Successfully enumerated {} screen sources", sources.size()));
    co_return JsonValue(sources);
}

kestrel::Task<Reply> check_screen_recording_permission() {
    progress_out("[DISPLAY] Linux: Screen recording permission not restricted by OS");
    co_return JsonValue(json("Granted"));
}

kestrel::Task<Reply> request_screen_recording_guidance() {
    progress_out("[DISPLAY] Screen recording guidance not needed on this platform");
    co_return JsonValue::null();
}

}  // namespace display

void register_display(cmd::Registry& reg) {
    using cmd::command;
    reg.add(command("get_screen_sources", [] { return display::get_screen_sources(capture::x11_screens()); }));
    reg.add(command("check_screen_recording_permission", &display::check_screen_recording_permission));
    reg.add(command("request_screen_recording_guidance", &display::request_screen_recording_guidance));
    reg.add(command("get_display_info", [] { return display::get_display_info(capture::x11_screens()); }));
}

}  // namespace talvoro
