#include "capture_loop.hpp"

#include "services/capture/composite.hpp"
#include "services/capture/jpeg.hpp"
#include "state/app_state.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace talvoro::native_capture {

namespace {

using kestrel::progress_err;
using kestrel::progress_out;

// One tick's grab: the JPEG of all monitors and the size of the image it was made from.
struct CapturedFrame {
    std::vector<std::uint8_t> jpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// What one blocking job found: the listing failed (its text), or the grab-and-encode's frame or error.
struct TickOutcome {
    std::optional<std::string> list_error;
    kestrel::Result<CapturedFrame> frame = kestrel::make_error("");
};

TickOutcome grab_and_encode(capture::ScreenSource& screens, std::uint8_t quality) {
    TickOutcome out;
    auto listed = screens.monitors();
    if (!listed) {
        out.list_error = listed.message();
        return out;
    }
    auto image = capture::capture_screens(screens, listed.value());
    if (!image) {
        out.frame = image.error();
        return out;
    }
    auto jpeg = capture::encode_jpeg(image.value(), quality);
    if (!jpeg) {
        out.frame = jpeg.error();
        return out;
    }
    out.frame = CapturedFrame{std::move(jpeg).value(), image->width, image->height};
    return out;
}

// The loop's shares of the application state and its own counters.
struct CaptureLoop {
    std::shared_ptr<AsyncLocked<bool>> is_capturing;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_now;
    std::shared_ptr<Locked<std::vector<std::uint8_t>>> latest_frame;
    std::shared_ptr<Locked<std::uint32_t>> frame_width;
    std::shared_ptr<Locked<std::uint32_t>> frame_height;
    std::shared_ptr<Locked<std::chrono::steady_clock::time_point>> last_frame_at;
    std::shared_ptr<AsyncLocked<double>> fps;
    capture::ScreenSource* screens;
    std::uint8_t quality;
    std::uint64_t generation;
    loop::Clock clock;
    // Never raised: a stop is seen at the next tick. It lets the list-failure pause sleep on the loop's clock.
    std::shared_ptr<loop::StopSignal> never = std::make_shared<loop::StopSignal>();

    std::uint64_t total_frames = 0;
    std::uint64_t window_frames = 0;
    loop::TimePoint window_start{};

    bool running() const {
        return is_capturing->read_now(
            [&](bool on) { return on && generation_now->load(std::memory_order_acquire) == generation; });
    }
};

void write_statistics(CaptureLoop& c) {
    const auto now = c.clock.now();
    const double seconds = std::chrono::duration<double>(now - c.window_start).count();
    const double fps = double(c.window_frames) / seconds;
    const std::size_t frame_bytes = c.latest_frame->read([](const std::vector<std::uint8_t>& f) { return f.size(); });
    progress_out(fmt::format("[CAPTURE] {} frames, {:.1f} fps, ~{}KB/frame", c.total_frames, fps, frame_bytes / 1024));
    c.fps->set_now(fps);
    c.window_frames = 0;
    c.window_start = c.clock.now();
}

void store_frame(CaptureLoop& c, CapturedFrame&& frame) {
    // Each member under its own lock, frame first: a reader may pair a new frame with the old size.
    c.latest_frame->set(std::move(frame.jpeg));
    c.frame_width->set(frame.width);
    c.frame_height->set(frame.height);
    c.last_frame_at->set(c.clock.now());
    ++c.total_frames;
    ++c.window_frames;
    if (c.clock.now() - c.window_start >= kStatisticsWindow) write_statistics(c);
}

kestrel::Task<void> capture_tick(CaptureLoop& c) {
    capture::ScreenSource* screens = c.screens;
    const std::uint8_t quality = c.quality;
    auto job = [screens, quality] { return grab_and_encode(*screens, quality); };
    std::optional<TickOutcome> outcome;
    std::string join_error;
    try {
        outcome.emplace(co_await kestrel::run_blocking(std::move(job)));
    } catch (const std::exception& e) {
        join_error = e.what();
    } catch (...) {
        join_error = "unknown failure";
    }
    if (!outcome) {
        progress_err(fmt::format("[CAPTURE] Task join error: {}", join_error));
        co_return;
    }
    if (outcome->list_error) {
        progress_err(fmt::format("[CAPTURE] Failed to enumerate monitors: {}", *outcome->list_error));
        co_await c.clock.sleep_until(c.clock.now() + kListFailurePause, *c.never, c.never->epoch());
        co_return;
    }
    if (!outcome->frame) {
        progress_err(fmt::format("[CAPTURE] Capture error: {}", outcome->frame.message()));
        co_return;
    }
    store_frame(c, std::move(outcome->frame).value());
}

kestrel::Task<void> capture_loop(CaptureLoop c) {
    c.window_start = c.clock.now();
    loop::Ticker ticker(kCapturePeriod, loop::Pace::no_catch_up, c.never, c.clock);
    std::function<bool()> running = [&c] { return c.running(); };
    std::function<kestrel::Task<void>()> pass = [&c] { return capture_tick(c); };
    co_await loop::run(std::move(ticker), std::move(running), std::move(pass));
    progress_out("[CAPTURE] Capture loop stopped");
}

}  // namespace

kestrel::Task<Reply> start_native_capture_loop(std::shared_ptr<AppState> state, capture::ScreenSource& screens,
                                               loop::Clock clock) {
    // The listing first, as the web interface expects its error texts; it opens a display connection, so off the
    // task workers.
    capture::ScreenSource* source = &screens;
    auto list = [source] { return source->monitors(); };
    auto listed = co_await kestrel::run_blocking(std::move(list));
    if (!listed) co_return kestrel::make_error(listed.message());
    if (listed->empty()) co_return kestrel::make_error("No monitors detected");

    std::optional<std::uint64_t> generation =
        state->is_capturing->write_now([&](bool& on) -> std::optional<std::uint64_t> {
            if (on) return std::nullopt;
            on = true;
            return state->capture_generation->fetch_add(1, std::memory_order_acq_rel) + 1;
        });
    if (!generation) co_return JsonValue(nlohmann::json(true));

    const std::size_t count = listed->size();
    state->screen_count->set_now(count);
    progress_out(fmt::format("[CAPTURE] Starting automatic capture for {} screens", count));
    const std::uint8_t quality = state->jpeg_quality->get_now();

    CaptureLoop c{state->is_capturing,
                  state->capture_generation,
                  state->latest_frame,
                  state->frame_width,
                  state->frame_height,
                  state->last_frame_at,
                  state->fps,
                  source,
                  quality,
                  *generation,
                  std::move(clock)};
    kestrel::Runtime::get().spawn(capture_loop(std::move(c)));
    co_return JsonValue(nlohmann::json(true));
}

kestrel::Task<Reply> stop_native_capture(std::shared_ptr<AppState> state) {
    progress_out("[CAPTURE] Stopping native screen capture...");
    state->is_capturing->set_now(false);
    co_return JsonValue::null();
}

kestrel::Task<Reply> get_capture_status(std::shared_ptr<AppState> state) {
    nlohmann::ordered_json s;
    s["is_capturing"] = state->is_capturing->get_now();
    const double fps = state->fps->get_now();
    s["fps"] = std::isfinite(fps) ? nlohmann::ordered_json(fps) : nlohmann::ordered_json(nullptr);
    s["screen_count"] = std::uint64_t(state->screen_count->get_now());
    s["frame_width"] = state->frame_width->get();
    s["frame_height"] = state->frame_height->get();
    s["last_frame_size_bytes"] =
        std::uint64_t(state->latest_frame->read([](const std::vector<std::uint8_t>& f) { return f.size(); }));
    co_return JsonValue(s);
}

}  // namespace talvoro::native_capture
