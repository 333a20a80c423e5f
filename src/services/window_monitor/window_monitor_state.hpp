#pragma once
// The window monitor's process-wide state: an allow-list of application names, an active flag and two
// counters, behind the monitor's one lock. None until the first start; a stop only clears the flag.

#include "lib/monitor_block.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace talvoro::window_monitor {

struct WindowMonitorState {
    std::vector<std::string> allowed_applications;
    std::uint32_t window_switches = 0;
    std::uint32_t violations_count = 0;
    bool monitoring_active = false;
};

// The five default names, in order.
const std::vector<std::string>& default_allowed_applications();
// The fresh state: the default names, counters 0, not active.
WindowMonitorState window_monitor_defaults();

// The monitor; a second start runs its loop beside the first.
Monitor<WindowMonitorState>& monitor();

// Tests only: back to the condition of a fresh process (no state).
void reset_for_test();

}  // namespace talvoro::window_monitor
