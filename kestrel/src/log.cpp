/*
 * Sets up spdlog once per process and hands out named loggers that share the root logger's sinks.
 * `init_logging` reads the filter, installs a new root logger and moves existing loggers to its
 * sink; `logger` finds a logger by name or creates it on first use. Progress lines bypass spdlog
 * and go straight to the file descriptor.
 */
#include <kestrel/log.hpp>

#include "log_filter.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kestrel {

namespace {

std::atomic<bool> installed{false};
std::mutex logger_mutex;
std::mutex progress_mutex;

// Text and newline leave from one buffer under the lock, so lines from different threads do not
// mix. The loop goes on after a short write.
void write_line(int fd, std::string_view line) {
    std::string buf;
    buf.reserve(line.size() + 1);
    buf.append(line);
    buf.push_back('\n');
    std::lock_guard lock(progress_mutex);
    const char* p = buf.data();
    std::size_t left = buf.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // closed pipe or full disk: progress lines are best effort
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

bool init_logging(const char* filter_variable) {
    if (installed.exchange(true)) return false;

    const char* no_color = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset. Colour is then forced, even when the output is a pipe or
    // a file.
    auto mode = (no_color && *no_color) ? spdlog::color_mode::never : spdlog::color_mode::always;
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);

    auto parsed = detail::parse_log_filter(std::getenv(filter_variable), filter_variable);
    if (!parsed.warning.empty()) write_line(STDERR_FILENO, parsed.warning);

    // `logger` creates under the same mutex, so a logger is either registered before this point
    // and moved below, or made afterwards with the new sink.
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
    // Loggers named in the filter get their own level, the others the default. The registry keeps
    // both for loggers initialised later.
    spdlog::details::registry::instance().set_levels(std::move(parsed.filter.loggers), &level);
    return true;
}

std::shared_ptr<spdlog::logger> logger(std::string_view name) {
    std::string key(name);
    if (auto l = spdlog::get(key)) return l;
    std::lock_guard lock(logger_mutex);
    // Another thread may have registered the name between the first lookup and the lock, and
    // registering it twice would throw.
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
