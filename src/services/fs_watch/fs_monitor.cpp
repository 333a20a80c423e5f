#include "fs_monitor.hpp"

#include "lib/async_queue.hpp"
#include "inotify_watcher.hpp"
#include "user_dirs.hpp"

#include "lib/args.hpp"
#include "lib/monitor_block.hpp"
#include "services/temp_folder/temp_folder.hpp"
#include "lib/text.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>
#include <kestrel/runtime.hpp>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace talvoro::args {
template <>
struct RecordTraits<fs_watch::FileSystemStats> {
    using S = fs_watch::FileSystemStats;
    static constexpr std::string_view name = "FileSystemStats";
    static constexpr auto fields =
        std::make_tuple(field("monitoring_active", &S::monitoring_active), field("watched_paths", &S::watched_paths),
                        field("total_events", &S::total_events), field("violations_count", &S::violations_count),
                        field("last_event_time", &S::last_event_time));
};
}  // namespace talvoro::args

namespace talvoro::fs_watch {

namespace {

using Queue = AsyncQueue<Change>;

struct MonitorState {
    std::unique_ptr<InotifyWatcher> watcher;
    std::vector<std::filesystem::path> watched_paths;
    std::uint32_t total_events = 0;
    std::uint32_t violations_count = 0;
    bool monitoring_active = false;
};

// A start replaces the earlier one: an event task serves only the state of its own start.
Monitor<MonitorState>& fs_monitor() {
    return family_monitor<MonitorState>(
        {"[FileSystem Monitor]", &MonitorState::monitoring_active, SecondStart::replace});
}

using Generation = Monitor<MonitorState>::Generation;

std::atomic<std::size_t> g_running_tasks{0};

std::string text_of(const std::filesystem::path& p) { return text::utf8_lossy(p.native()); }

std::vector<std::string> texts_of(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(text_of(p));
    return out;
}

// The last component if it is a normal name ("." components skipped); none for "/", "..", "".
std::optional<std::filesystem::path> normal_name(const std::filesystem::path& p) {
    std::optional<std::filesystem::path> last;
    for (const auto& part : p) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (!last || *last == ".." || *last == "/") return std::nullopt;
    return last;
}

struct KindText {
    const char* event_type;
    const char* violation_type;
    const char* description;
    bool violation;
};

KindText kind_text(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::creation: return {"create", "file_created", "File created during interview: {}", true};
        case ChangeKind::modification: return {"modify", "file_modified", "File modified during interview: {}", true};
        case ChangeKind::removal: return {"remove", "file_removed", "File removed during interview: {}", false};
        case ChangeKind::other: break;
    }
    return {"other", "file_accessed", "File system activity detected: {}", false};
}

// Sends events into the queue; when the watcher drops it, the queue closes and the event task ends.
struct QueueSender {
    std::shared_ptr<Queue> queue;
    explicit QueueSender(std::shared_ptr<Queue> q) : queue(std::move(q)) {}
    QueueSender(const QueueSender&) = delete;
    QueueSender& operator=(const QueueSender&) = delete;
    ~QueueSender() { queue->close(); }
};

kestrel::Task<void> process_events(std::shared_ptr<Queue> queue, kestrel::AppHandle app, Generation generation,
                                   temp_folder::OwnEntries own) {
    auto& monitor = fs_monitor();
    for (;;) {
        auto change = co_await queue->pop();
        if (!change) break;
        if (!monitor.running(generation)) break;
        if (change->paths.empty()) continue;
        const auto& path = change->paths.front();
        auto name = normal_name(path);
        if (!name) continue;
        // The program's own work in the temporary folder is not the candidate's.
        if (own.contains(path)) continue;

        const std::string file_path = text_of(path);
        const std::string file_name = text_of(*name);
        nlohmann::json file_size = nullptr;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) file_size = static_cast<std::uint64_t>(st.st_size);
        const KindText kt = kind_text(change->kind);
        const std::int64_t timestamp = now_unix_millis();

        const bool counted = monitor.with_current(generation, [&](MonitorState& s) {
            ++s.total_events;
            if (kt.violation) ++s.violations_count;
        });
        if (!counted) break;
        if (!kt.violation) {
            kestrel::progress_out(fmt::format("[FileSystem Monitor] File event: {} - {}", kt.event_type, file_name));
            continue;
        }
        kestrel::progress_out(fmt::format("[FileSystem Monitor] 🚨 VIOLATION: {} - {}", kt.event_type, file_name));
        const std::string description = fmt::format(fmt::runtime(kt.description), file_name);

        nlohmann::ordered_json event;
        event["timestamp"] = timestamp;
        event["event_type"] = kt.event_type;
        event["file_path"] = file_path;
        event["file_name"] = file_name;
        event["file_size"] = file_size;
        event["violation_type"] = kt.violation_type;
        event["description"] = description;
        monitor.emit_violation(
            app, "filesystem-violation", event,
            security_violation("file_system_change", static_cast<std::uint64_t>(timestamp), description,
                               {{"event_type", kt.event_type},
                                {"file_path", file_path},
                                {"file_name", file_name},
                                {"file_size", file_size}}));
    }
    // The receiving end goes: a watcher still sending learns the channel is closed.
    queue->close();
    kestrel::progress_out("[FileSystem Monitor] Event processing stopped");
    --g_running_tasks;
}

}  // namespace

nlohmann::ordered_json to_json(const FileSystemStats& s) { return args::encode(s); }

std::vector<std::filesystem::path> default_watch_paths() {
    std::vector<std::filesystem::path> out;
    for (const char* name : {"DOWNLOAD", "DESKTOP", "DOCUMENTS"}) {
        if (auto dir = user_dir(name)) out.push_back(*dir);
    }
    out.emplace_back("/tmp");
    if (const char* user = std::getenv("USER"); user && text::is_valid_utf8(user))
        out.emplace_back(fmt::format("/Users/{}/Downloads", user));
    return out;
}

kestrel::Result<void> start_monitoring(std::optional<std::vector<std::string>> custom_paths, kestrel::AppHandle app) {
    kestrel::progress_out("[FileSystem Monitor] Starting file system monitoring");
    std::vector<std::filesystem::path> paths;
    if (custom_paths) {
        paths.assign(custom_paths->begin(), custom_paths->end());
    } else {
        paths = default_watch_paths();
    }
    kestrel::progress_out(fmt::format("[FileSystem Monitor] Watching {} directories:", paths.size()));
    for (const auto& p : paths) kestrel::progress_out(fmt::format("  - {}", text_of(p)));

    auto queue = std::make_shared<Queue>();
    auto sender = std::make_shared<QueueSender>(queue);
    WatchCallbacks callbacks;
    callbacks.on_change = [sender](Change change) {
        if (!sender->queue->push(std::move(change)))
            kestrel::progress_err("[FileSystem Monitor] Failed to send event: channel closed");
    };
    callbacks.on_error = [](const std::string& text) {
        kestrel::progress_err(fmt::format("[FileSystem Monitor] Watch error: {}", text));
    };
    sender.reset();  // the callback holds the only sender now
    auto created = InotifyWatcher::create(std::move(callbacks));
    if (!created) return kestrel::make_error(fmt::format("Failed to create file watcher: {}", created.message()));
    std::unique_ptr<InotifyWatcher> watcher = std::move(created).value();

    for (const auto& p : paths) {
        struct stat st {};
        // A name with a NUL byte in it cannot exist; the system call would see only its first part.
        const bool nul = p.native().find('\0') != std::string::npos;
        if (nul || ::stat(p.c_str(), &st) != 0) {
            kestrel::progress_out(fmt::format("[FileSystem Monitor] Path does not exist, skipping: {}", text_of(p)));
            continue;
        }
        if (auto r = watcher->watch(p); !r)
            kestrel::progress_err(fmt::format("[FileSystem Monitor] Failed to watch {}: {}", text_of(p), r.message()));
    }

    temp_folder::OwnEntries own(temp_folder::path());
    std::unique_ptr<InotifyWatcher> previous;
    MonitorState fresh;
    fresh.watcher = std::move(watcher);
    fresh.watched_paths = std::move(paths);
    const auto generation =
        fs_monitor().start(std::move(fresh), [&](MonitorState& old) { previous = std::move(old.watcher); });
    // Released outside the lock: it joins the notification thread.
    previous.reset();
    ++g_running_tasks;
    kestrel::Runtime::get().spawn(process_events(std::move(queue), std::move(app), generation, std::move(own)));
    return kestrel::success();
}

void stop_monitoring() {
    std::unique_ptr<InotifyWatcher> released;
    if (!fs_monitor().stop([&](MonitorState& s) { released = std::move(s.watcher); })) return;
    released.reset();
    kestrel::progress_out("[FileSystem Monitor] File system monitoring stopped");
}

FileSystemStats stats() {
    std::optional<FileSystemStats> of_state = fs_monitor().with_state([](const std::optional<MonitorState>& state) {
        std::optional<FileSystemStats> s;
        if (!state) return s;
        s.emplace();
        s->monitoring_active = state->monitoring_active;
        s->watched_paths = texts_of(state->watched_paths);
        s->total_events = state->total_events;
        s->violations_count = state->violations_count;
        s->last_event_time = now_unix_millis();
        return s;
    });
    if (of_state) return *of_state;
    // Without a state the defaults are read, outside the lock.
    FileSystemStats s;
    s.watched_paths = texts_of(default_watch_paths());
    return s;
}

bool is_active() { return fs_monitor().active(); }

std::vector<std::string> watched_directories() {
    auto of_state = fs_monitor().with_state([](const std::optional<MonitorState>& state) {
        return state ? std::optional(texts_of(state->watched_paths)) : std::nullopt;
    });
    return of_state ? *of_state : texts_of(default_watch_paths());
}

std::uint64_t overflow_count() {
    return fs_monitor().with_state([](const std::optional<MonitorState>& state) -> std::uint64_t {
        return state && state->watcher ? state->watcher->overflow_count() : 0;
    });
}

std::size_t running_event_tasks() { return g_running_tasks.load(); }

}  // namespace talvoro::fs_watch
