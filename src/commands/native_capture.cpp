#include "native_capture.hpp"

#include "capture_loop.hpp"
#include "services/capture/composite.hpp"
#include "services/capture/data_url.hpp"
#include "services/capture/first_screen.hpp"
#include "services/capture/jpeg.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

namespace talvoro {
namespace native_capture {

using kestrel::make_error;
using kestrel::progress_out;

namespace {
constexpr std::uint8_t kScreenshotQuality = 70;
}  // namespace

kestrel::Task<Reply> capture_screenshot(capture::ScreenSource& screens) {
    progress_out("[EVIDENCE] Capturing general screenshot");
    auto jpeg = capture::first_screen_jpeg(screens, kScreenshotQuality, "[EVIDENCE]");
    if (!jpeg) co_return jpeg.error();
    progress_out(fmt::format("[EVIDENCE] Screenshot captured: {} bytes", jpeg->size()));
    co_return JsonValue(json(capture::jpeg_data_url(jpeg.value())));
}

kestrel::Task<Reply> test_screen_capture(capture::ScreenSource& screens, std::optional<std::uint32_t>) {
    // Any screenId is accepted and every monitor is captured.
    progress_out("[CAPTURE] Test capture starting...");
    auto listed = screens.monitors();
    if (!listed) co_return make_error(listed.message());
    const auto& monitors = listed.value();
    if (monitors.empty()) co_return make_error("No monitors found");
    for (std::size_t i = 0; i < monitors.size(); ++i)
        progress_out(fmt::format("[CAPTURE] Monitor {}: {} ({}x{})", i, monitors[i].name, monitors[i].width,
                                 monitors[i].height));
    auto frame = capture::capture_screens(screens, monitors);
    if (!frame) co_return frame.error();
    auto jpeg = capture::encode_jpeg(frame.value(), kScreenshotQuality);
    if (!jpeg) co_return jpeg.error();
    progress_out(
        fmt::format("[CAPTURE] Test capture: {}x{}, {}KB JPEG", frame->width, frame->height, jpeg->size() / 1024));
    ordered_json r;
    r["data"] = capture::jpeg_data_url(jpeg.value());
    r["timestamp"] = now_unix_millis();
    r["width"] = frame->width;
    r["height"] = frame->height;
    co_return JsonValue(r);
}

kestrel::Task<Reply> get_available_screens(capture::ScreenSource& screens) {
    auto listed = screens.monitors();
    if (!listed) co_return make_error(listed.message());
    ordered_json rows = ordered_json::array();
    const auto& monitors = listed.value();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        ordered_json row;
        row["id"] = std::uint32_t(i);
        row["name"] = monitors[i].name;
        row["width"] = monitors[i].width;
        row["height"] = monitors[i].height;
        row["is_primary"] = i == 0;
        rows.push_back(std::move(row));
    }
    co_return JsonValue(rows);
}

}  // namespace native_capture

void register_native_capture(cmd::Registry& reg) {
    using cmd::arg;
    using cmd::command;
    using cmd::state;
    reg.add(
        command("get_available_screens", [] { return native_capture::get_available_screens(capture::x11_screens()); }));
    reg.add(command(
        "test_screen_capture",
        [](std::optional<std::uint32_t> screen_id) {
            return native_capture::test_screen_capture(capture::x11_screens(), screen_id);
        },
        arg<std::optional<std::uint32_t>>("screenId")));
    reg.add(command("capture_screenshot", [] { return native_capture::capture_screenshot(capture::x11_screens()); }));
    reg.add(command(
        "start_automatic_interview_capture",
        [](std::shared_ptr<AppState> s) {
            return native_capture::start_native_capture_loop(s, capture::x11_screens());
        },
        state));
    // The screen asked for is read and ignored: the loop always takes every monitor.
    reg.add(command(
        "start_native_capture",
        [](std::shared_ptr<AppState> s, std::optional<std::uint32_t>) {
            return native_capture::start_native_capture_loop(s, capture::x11_screens());
        },
        state, arg<std::optional<std::uint32_t>>("screenId")));
    reg.add(command("stop_native_capture", &native_capture::stop_native_capture, state));
    reg.add(command("get_capture_status", &native_capture::get_capture_status, state));
}

}  // namespace talvoro
