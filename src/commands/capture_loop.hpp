#pragma once
// The capture loop behind the recorder: about five frames a second of all monitors side by side, the newest JPEG
// kept in the application state for the preview scheme. Its start, stop and status are the native_capture
// family's commands.

#include "lib/command.hpp"
#include "lib/loop.hpp"
#include "services/capture/screen_source.hpp"

#include <chrono>
#include <memory>

namespace talvoro {

struct AppState;

namespace native_capture {

// One frame per period at most; a tick that ran long is followed at once.
inline constexpr auto kCapturePeriod = std::chrono::milliseconds(200);
// The pause after a monitor list that could not be had.
inline constexpr auto kListFailurePause = std::chrono::seconds(1);
// How long the frame rate is counted before each statistics line.
inline constexpr auto kStatisticsWindow = std::chrono::seconds(10);

// The shared start of both start commands: true, or the listing's error text, or "No monitors detected". While
// a loop runs it answers true at once and starts nothing. `screens` and `clock` serve the loop until it ends.
kestrel::Task<Reply> start_native_capture_loop(std::shared_ptr<AppState> state, capture::ScreenSource& screens,
                                               loop::Clock clock = loop::steady_clock());

// Clears the flag; the loop ends at its next tick. Answers null.
kestrel::Task<Reply> stop_native_capture(std::shared_ptr<AppState> state);

// CaptureStatus: is_capturing, fps (null when not finite), screen_count, frame_width, frame_height,
// last_frame_size_bytes, each read under its own lock.
kestrel::Task<Reply> get_capture_status(std::shared_ptr<AppState> state);

}  // namespace native_capture
}  // namespace talvoro
