#include <kestrel/log.hpp>

#include "log_filter.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

std::atomic<bool> installed{false};
std::mutex logger_mutex;
// Progress lines go out through one shared buffer: a caller appends its line and, when no other thread is
// writing, writes what has gathered itself; while another thread writes, the caller returns at once and that
// writer takes its line along. Lines stay whole and in the order they were given (across both streams), a
// burst from many threads becomes a few large writes, and no thread waits behind another's system calls.
// Once every caller has returned, every line has been written.
struct Pending {
    int fd;
    std::string bytes;
};

constexpr std::size_t kMaxBuffered = 8u * 1024 * 1024;  // beyond this callers wait: a stalled reader slows them

std::mutex progress_mutex;
std::condition_variable progress_room;
std::vector<Pending> progress_pending;
std::size_t progress_bytes = 0;
bool progress_writing = false;

// Best effort: a closed pipe or a full disk drops what was left of this piece.
void write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void write_line(int fd, std::string_view line) {
    std::unique_lock lock(progress_mutex);
    progress_room.wait(lock, [] { return progress_bytes < kMaxBuffered; });
    if (progress_pending.empty() || progress_pending.back().fd != fd) progress_pending.push_back({fd, {}});
    std::string& bytes = progress_pending.back().bytes;
    bytes.append(line);
    bytes.push_back('\n');
    progress_bytes += line.size() + 1;
    if (progress_writing) return;
    progress_writing = true;
    std::vector<Pending> batch;
    while (!progress_pending.empty()) {
        batch.swap(progress_pending);
        std::size_t taken = 0;
        for (const Pending& piece : batch) taken += piece.bytes.size();
        lock.unlock();
        for (const Pending& piece : batch) write_all(piece.fd, piece.bytes);
        batch.clear();
        lock.lock();
        progress_bytes -= taken;  // counted until written, so a stalled reader holds callers back
        progress_room.notify_all();
    }
    progress_writing = false;
}

}  // namespace

bool init_logging(const char* filter_variable) {
    if (installed.exchange(true)) return false;

    const char* no_color = std::getenv("NO_COLOR");
    auto mode = (no_color && *no_color) ? spdlog::color_mode::never : spdlog::color_mode::always;
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);

    auto parsed = detail::parse_log_filter(std::getenv(filter_variable), filter_variable);
    if (!parsed.warning.empty()) write_line(STDERR_FILENO, parsed.warning);

    std::lock_guard lock(logger_mutex);
    auto root = std::make_shared<spdlog::logger>("", sink);
    root->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(root);
    // The registry's formatter goes to every logger, present and future.
    spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ [%n] %v",
                                                                      spdlog::pattern_time_type::utc));
    // Loggers made before this call move to the new sink too.
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
        l->sinks().assign(1, sink);
        l->flush_on(spdlog::level::trace);
    });
    auto level = parsed.filter.default_level;
    spdlog::details::registry::instance().set_levels(std::move(parsed.filter.loggers), &level);
    return true;
}

std::shared_ptr<spdlog::logger> logger(std::string_view name) {
    std::string key(name);
    if (auto l = spdlog::get(key)) return l;
    std::lock_guard lock(logger_mutex);
    if (auto l = spdlog::get(key)) return l;
    auto root = spdlog::default_logger();
    auto l = std::make_shared<spdlog::logger>(key, root->sinks().begin(), root->sinks().end());
    l->flush_on(spdlog::level::trace);
    spdlog::initialize_logger(l);
    return l;
}

void progress_out(std::string_view line) { write_line(STDOUT_FILENO, line); }

void progress_err(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace kestrel
