#include "inotify_watcher.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace talvoro::fs_watch {

namespace {

std::string errno_text(const char* what, int err) {
    return fmt::format("{}: {} (os error {})", what, std::strerror(err), err);
}

}  // namespace

std::uint32_t watch_mask() {
    return IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
}

ChangeKind kind_of(std::uint32_t mask) {
    if (mask & IN_CREATE) return ChangeKind::creation;
    if (mask & (IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return ChangeKind::modification;
    if (mask & (IN_DELETE | IN_DELETE_SELF)) return ChangeKind::removal;
    return ChangeKind::other;
}

void RecordDecoder::add_watch(int wd, std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    // The same entry watched twice (a repeated path) keeps one descriptor; the first spelling stays.
    watches_.try_emplace(wd, std::move(path));
}

std::uint64_t RecordDecoder::overflow_count() const {
    std::lock_guard lock(mutex_);
    return overflows_;
}

void RecordDecoder::decode(const char* data, std::size_t size) {
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= size) {
        inotify_event header;
        std::memcpy(&header, data + offset, sizeof header);
        const std::size_t record = sizeof(inotify_event) + header.len;
        if (offset + record > size) break;
        const char* name_bytes = data + offset + sizeof(inotify_event);
        offset += record;

        if (header.mask & IN_Q_OVERFLOW) {
            std::uint64_t n;
            {
                std::lock_guard lock(mutex_);
                n = ++overflows_;
            }
            if (callbacks_.on_error)
                callbacks_.on_error(fmt::format("inotify queue overflow, changes were lost ({} so far)", n));
            continue;
        }
        std::filesystem::path base;
        {
            std::lock_guard lock(mutex_);
            auto it = watches_.find(header.wd);
            if (it == watches_.end()) continue;
            base = it->second;
            // The kernel dropped the watch (entry deleted, file system unmounted); nothing more comes from it.
            if (header.mask & IN_IGNORED) {
                watches_.erase(it);
                continue;
            }
        }
        // The name is NUL-padded to `len` bytes.
        std::string name(name_bytes, strnlen(name_bytes, header.len));
        Change change;
        change.kind = kind_of(header.mask);
        change.paths.push_back(name.empty() ? base : base / name);
        if (callbacks_.on_change) callbacks_.on_change(std::move(change));
    }
}

struct InotifyWatcher::Impl {
    int inotify_fd = -1;
    int stop_fd = -1;
    RecordDecoder decoder;
    // Held across adding a watch and decoding, so a change right after inotify_add_watch finds its path.
    std::mutex watch_mutex;
    std::thread thread;

    explicit Impl(WatchCallbacks callbacks) : decoder(std::move(callbacks)) {}

    ~Impl() {
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (stop_fd >= 0) ::close(stop_fd);
    }

    void run() {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{stop_fd, POLLIN, 0}, {inotify_fd, POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                error(errno_text("poll", errno));
                return;
            }
            if (fds[0].revents) return;
            if (!(fds[1].revents & POLLIN)) continue;
            for (;;) {
                ssize_t got = ::read(inotify_fd, buffer, sizeof buffer);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN) break;
                    error(errno_text("read", errno));
                    return;
                }
                if (got == 0) break;
                std::lock_guard lock(watch_mutex);
                decoder.decode(buffer, static_cast<std::size_t>(got));
            }
        }
    }

    std::function<void(const std::string&)> on_error;
    void error(const std::string& text) {
        if (on_error) on_error(text);
    }
};

kestrel::Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create(WatchCallbacks callbacks) {
    auto on_error = callbacks.on_error;
    auto impl = std::make_unique<Impl>(std::move(callbacks));
    impl->on_error = std::move(on_error);
    impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl->inotify_fd < 0) return kestrel::make_error(errno_text("inotify_init1", errno));
    impl->stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->stop_fd < 0) return kestrel::make_error(errno_text("eventfd", errno));
    try {
        impl->thread = std::thread([p = impl.get()] { p->run(); });
    } catch (const std::system_error& e) {
        return kestrel::make_error(fmt::format("thread: {}", e.what()));
    }
    return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(std::move(impl)));
}

InotifyWatcher::InotifyWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

kestrel::Result<void> InotifyWatcher::watch(const std::filesystem::path& path) {
    std::lock_guard lock(impl_->watch_mutex);
    int wd = ::inotify_add_watch(impl_->inotify_fd, path.c_str(), watch_mask());
    if (wd < 0) return kestrel::make_error(errno_text("inotify_add_watch", errno));
    impl_->decoder.add_watch(wd, path);
    return kestrel::success();
}

std::uint64_t InotifyWatcher::overflow_count() const { return impl_->decoder.overflow_count(); }

InotifyWatcher::~InotifyWatcher() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(impl_->stop_fd, &one, sizeof one);
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace talvoro::fs_watch
