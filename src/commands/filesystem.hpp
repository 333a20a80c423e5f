#pragma once
// Commands of the file-system monitor.

#include "lib/command.hpp"

#include <optional>
#include <string>
#include <vector>

namespace talvoro {

kestrel::Task<Reply> start_file_system_monitoring(std::optional<std::vector<std::string>> custom_paths,
                                                  std::shared_ptr<AppState> state, kestrel::AppHandle app);
kestrel::Task<Reply> stop_file_system_monitoring();
kestrel::Task<Reply> get_file_system_stats();
kestrel::Task<Reply> is_file_system_monitoring_active();
kestrel::Task<Reply> get_watched_directories();

void register_filesystem(cmd::Registry& reg);

}  // namespace talvoro
