#pragma once
// A non-recursive inotify watcher with a notification thread of its own. Each change reaches a callback on
// that thread as a kind and the path it concerns; errors (a read failure, a kernel queue overflow) reach
// a second callback as text.

#include <kestrel/result.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvoro::fs_watch {

enum class ChangeKind { creation, modification, removal, other };

struct Change {
    ChangeKind kind = ChangeKind::other;
    std::vector<std::filesystem::path> paths;
};

struct WatchCallbacks {
    std::function<void(Change)> on_change;
    std::function<void(const std::string&)> on_error;
};

// What is subscribed: creation, content, metadata and name changes, deletion, and the watched entry itself
// being deleted or moved. Never open, access or close events.
std::uint32_t watch_mask();

// The kind of one raw inotify record.
//   IN_CREATE                        -> creation
//   IN_MODIFY, IN_ATTRIB             -> modification (content, metadata)
//   IN_MOVED_FROM, IN_MOVED_TO,
//   IN_MOVE_SELF                     -> modification (name)
//   IN_DELETE, IN_DELETE_SELF        -> removal
//   anything else (IN_UNMOUNT)       -> other
ChangeKind kind_of(std::uint32_t mask);

// Turns raw inotify records into changes: keeps the watch-descriptor table, counts queue overflows.
// Any thread, but one at a time per decoder.
class RecordDecoder {
public:
    explicit RecordDecoder(WatchCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

    void add_watch(int wd, std::filesystem::path path);
    // Feeds a buffer as read(2) returned it: whole `struct inotify_event` records.
    void decode(const char* data, std::size_t size);
    std::uint64_t overflow_count() const;

private:
    WatchCallbacks callbacks_;
    mutable std::mutex mutex_;
    std::map<int, std::filesystem::path> watches_;
    std::uint64_t overflows_ = 0;
};

class InotifyWatcher {
public:
    // Starts the notification thread. Error: the system's text for why inotify could not be set up.
    static kestrel::Result<std::unique_ptr<InotifyWatcher>> create(WatchCallbacks callbacks);

    // Any thread. Adds a non-recursive watch: the entry itself and, for a folder, its direct entries.
    kestrel::Result<void> watch(const std::filesystem::path& path);

    // Kernel queue overflows seen so far (each one lost changes).
    std::uint64_t overflow_count() const;

    // Stops the thread, closes the inotify instance and drops the callbacks. After it returns no
    // callback runs any more.
    ~InotifyWatcher();

    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

private:
    struct Impl;
    explicit InotifyWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvoro::fs_watch
