#pragma once
// Screenshots, the monitor list and the capture loop's commands (capture_loop.hpp) for the web interface's
// evidence and recording services.

#include "lib/command.hpp"
#include "services/capture/screen_source.hpp"

#include <cstdint>
#include <optional>

namespace talvoro {

void register_native_capture(cmd::Registry& reg);

namespace native_capture {

kestrel::Task<Reply> capture_screenshot(capture::ScreenSource& screens);
kestrel::Task<Reply> test_screen_capture(capture::ScreenSource& screens, std::optional<std::uint32_t> screen_id);
kestrel::Task<Reply> get_available_screens(capture::ScreenSource& screens);

}  // namespace native_capture
}  // namespace talvoro
