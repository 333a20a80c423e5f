#include "filesystem.hpp"

#include "services/fs_watch/fs_monitor.hpp"

namespace talvoro {

kestrel::Task<Reply> start_file_system_monitoring(std::optional<std::vector<std::string>> custom_paths,
                                                  std::shared_ptr<AppState> /*state*/, kestrel::AppHandle app) {
    // Set-up stats every path and joins a previous watcher's thread: off the task pool. (A named callable:
    // GCC 12 destroys a capturing lambda written inside the co_await expression twice.)
    auto start = [paths = std::move(custom_paths), app = std::move(app)]() mutable {
        return fs_watch::start_monitoring(std::move(paths), std::move(app));
    };
    auto job = kestrel::run_blocking(std::move(start));
    auto r = co_await std::move(job);
    if (!r) co_return kestrel::make_error(r.message());
    co_return JsonValue::null();
}

kestrel::Task<Reply> stop_file_system_monitoring() {
    auto job = kestrel::run_blocking(&fs_watch::stop_monitoring);
    co_await std::move(job);
    co_return JsonValue::null();
}

kestrel::Task<Reply> get_file_system_stats() {
    // Without a state the defaults are read from the user-folder configuration.
    auto job = kestrel::run_blocking(&fs_watch::stats);
    auto s = co_await std::move(job);
    co_return JsonValue(fs_watch::to_json(s));
}

kestrel::Task<Reply> is_file_system_monitoring_active() { co_return JsonValue(json(fs_watch::is_active())); }

kestrel::Task<Reply> get_watched_directories() {
    auto job = kestrel::run_blocking(&fs_watch::watched_directories);
    auto dirs = co_await std::move(job);
    co_return JsonValue(json(dirs));
}

void register_filesystem(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("start_file_system_monitoring", &start_file_system_monitoring,
                    arg<std::optional<std::vector<std::string>>>("customPaths"), state, app));
    reg.add(command("stop_file_system_monitoring", &stop_file_system_monitoring));
    reg.add(command("get_file_system_stats", &get_file_system_stats));
    reg.add(command("is_file_system_monitoring_active", &is_file_system_monitoring_active));
    reg.add(command("get_watched_directories", &get_watched_directories));
}

}  // namespace talvoro
