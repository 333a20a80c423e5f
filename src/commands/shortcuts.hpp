#pragma once
// The global-shortcut monitor: grabs task-switching and inspection shortcuts system-wide and reports presses.

#include "lib/command.hpp"

#include <kestrel/app_handle.hpp>

#include <memory>

namespace talvoro {

void register_shortcuts(cmd::Registry& reg);

kestrel::Task<Reply> start_shortcuts_monitoring(std::shared_ptr<AppState> state, kestrel::AppHandle app);
kestrel::Task<Reply> stop_shortcuts_monitoring();
kestrel::Task<Reply> get_shortcuts_stats();
kestrel::Task<Reply> is_shortcuts_monitoring_active();
kestrel::Task<Reply> get_registered_shortcuts();

}  // namespace talvoro
