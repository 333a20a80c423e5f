#pragma once
// The file-system monitor: watches a few of the candidate's folders (not recursively) and reports each
// creation or modification there as a violation. State lives in one process-wide record behind a mutex.

#include <kestrel/app_handle.hpp>
#include <kestrel/result.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::fs_watch {

struct FileSystemStats {
    bool monitoring_active = false;
    std::vector<std::string> watched_paths;
    std::uint32_t total_events = 0;
    std::uint32_t violations_count = 0;
    std::int64_t last_event_time = 0;
};
nlohmann::ordered_json to_json(const FileSystemStats& s);

// Download, desktop and documents folders as the user-folder configuration names them, "/tmp", and
// "/Users/$USER/Downloads" when USER is set and valid UTF-8.
std::vector<std::filesystem::path> default_watch_paths();

// Installs a fresh active state watching `custom_paths` (or the defaults) and starts its event task.
// Error: "Failed to create file watcher: {}", the state left as it was.
kestrel::Result<void> start_monitoring(std::optional<std::vector<std::string>> custom_paths, kestrel::AppHandle app);
void stop_monitoring();
FileSystemStats stats();
bool is_active();
std::vector<std::string> watched_directories();

// Kernel queue overflows of the current watcher (0 without one).
std::uint64_t overflow_count();

// Event tasks that have not ended yet (a stop or a new start ends the previous one).
std::size_t running_event_tasks();

}  // namespace talvoro::fs_watch
