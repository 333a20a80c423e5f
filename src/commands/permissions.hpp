#pragma once
// Permission checks and the capture-quality test. On this platform the web view handles the camera and the
// system does not restrict screen recording, so the status commands answer fixed grants; the capture-quality
// test captures the first monitor and looks at its pixels.

#include "lib/command.hpp"
#include "services/capture/screen_source.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace talvoro {

void register_permissions(cmd::Registry& reg);

namespace permissions {

ordered_json permission_status(const std::string& type, bool granted, bool requires_prompt);

// Blank when more than 95% of all bytes (alpha included) are zero; an empty buffer counts as real.
bool is_blank_capture(std::span<const std::uint8_t> rgba);

kestrel::Task<Reply> request_camera_access();
kestrel::Task<Reply> request_screen_recording_permission();
kestrel::Task<Reply> check_camera_permission();
kestrel::Task<Reply> check_screen_recording_permission_status();
kestrel::Task<Reply> request_permissions();
kestrel::Task<Reply> validate_screen_capture_quality(capture::ScreenSource& screens);
kestrel::Task<Reply> open_system_preferences(std::string settings_url);

}  // namespace permissions
}  // namespace talvoro
