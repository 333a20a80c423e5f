#pragma once
// Display information and screen sources: the monitor layout, one thumbnail per monitor, and the fixed
// screen-recording answers of this platform. Every call lists the monitors afresh.

#include "lib/command.hpp"
#include "services/capture/screen_source.hpp"

#include <string>

namespace talvoro {

void register_display(cmd::Registry& reg);

namespace display {

// A monitor's picture as a JPEG data URL: the capture fitted into 1920x1080 (box filter), quality 50.
kestrel::Result<std::string> make_thumbnail(capture::ScreenSource& screens, const capture::Monitor& monitor);

kestrel::Task<Reply> get_display_info(capture::ScreenSource& screens);
kestrel::Task<Reply> get_screen_sources(capture::ScreenSource& screens);
kestrel::Task<Reply> check_screen_recording_permission();
kestrel::Task<Reply> request_screen_recording_guidance();

}  // namespace display
}  // namespace talvoro
