#pragma once
// The window monitor's commands: start and stop its loop, report its state, keep its allow-list.

#include "lib/command.hpp"

#include <kestrel/app_handle.hpp>

#include <memory>
#include <string>

namespace talvoro {

void register_advanced_window(cmd::Registry& reg);

kestrel::Task<Reply> get_all_windows();
kestrel::Task<Reply> get_active_window();
kestrel::Task<Reply> start_window_monitoring(std::shared_ptr<AppState> state, kestrel::AppHandle app);
kestrel::Task<Reply> stop_window_monitoring();
kestrel::Task<Reply> get_window_stats();
kestrel::Task<Reply> is_window_monitoring_active();
kestrel::Task<Reply> add_allowed_application(std::string app_name);
kestrel::Task<Reply> get_allowed_applications();

}  // namespace talvoro
