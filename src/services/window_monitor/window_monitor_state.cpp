#include "services/window_monitor/window_monitor_state.hpp"

namespace talvoro::window_monitor {

const std::vector<std::string>& default_allowed_applications() {
    // The product, its short word, our framework layer (lower case, as it names itself), and two settings apps.
    static const std::vector<std::string> names{"Talvoro Proctor", "Talvoro", "kestrel", "System Preferences",
                                                "Control Panel"};
    return names;
}

WindowMonitorState window_monitor_defaults() {
    WindowMonitorState s;
    s.allowed_applications = default_allowed_applications();
    return s;
}

Monitor<WindowMonitorState>& monitor() {
    return family_monitor<WindowMonitorState>(
        {"[Window Monitor]", &WindowMonitorState::monitoring_active, SecondStart::beside});
}

void reset_for_test() {
    monitor().with_state([](std::optional<WindowMonitorState>& s) { s.reset(); });
}

}  // namespace talvoro::window_monitor
