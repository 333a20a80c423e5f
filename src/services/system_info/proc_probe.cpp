#include "services/system_info/proc_probe.hpp"

#include "lib/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace talvoro::system_info {

namespace {

// Closes a descriptor or directory stream on every path out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};
struct Dir {
    DIR* dir = nullptr;
    explicit Dir(DIR* d) : dir(d) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (dir) ::closedir(dir);
    }
};

// Reads a small /proc file into `buf`; the number of bytes read, or -1. The kernel hands over these files whole
// in one read when the buffer is large enough, so a short read ends it without a second call.
ssize_t read_small(int dir_fd, const char* rel, char* buf, std::size_t cap) {
    Fd f(::openat(dir_fd, rel, O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) return -1;
    ssize_t n;
    do {
        n = ::read(f.fd, buf, cap);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool parse_pid(const char* s, std::uint32_t& pid) {
    if (*s < '1' || *s > '9') return false;
    auto end = s + std::strlen(s);
    auto [p, ec] = std::from_chars(s, end, pid);
    return ec == std::errc() && p == end;
}

// Skips `n` space-separated fields starting at `p`.
const char* skip_fields(const char* p, const char* end, int n) {
    while (n-- > 0) {
        while (p < end && *p == ' ') ++p;
        while (p < end && *p != ' ') ++p;
    }
    while (p < end && *p == ' ') ++p;
    return p;
}

bool read_u64(const char*& p, const char* end, std::uint64_t& out) {
    while (p < end && *p == ' ') ++p;
    auto [q, ec] = std::from_chars(p, end, out);
    if (ec != std::errc()) return false;
    p = q;
    return true;
}

struct Entry {
    std::uint32_t pid;
    StatFields fields;
};

constexpr std::size_t kStatBuffer = 2048;

// One pass over /proc/<pid>/stat of every process, in directory order.
template <class Visit>
void each_process(int root_fd, Visit&& visit) {
    int list_fd = ::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;
    Dir dir(::fdopendir(list_fd));
    if (!dir.dir) {
        ::close(list_fd);
        return;
    }
    char path[sizeof(dirent::d_name) + 8];
    char buf[kStatBuffer];
    while (dirent* d = ::readdir(dir.dir)) {
        if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN) continue;
        std::uint32_t pid = 0;
        if (!parse_pid(d->d_name, pid)) continue;
        std::snprintf(path, sizeof path, "%s/stat", d->d_name);
        ssize_t n = read_small(root_fd, path, buf, sizeof buf);
        if (n <= 0) continue;  // ended since the listing
        auto fields = parse_stat(std::string_view(buf, static_cast<std::size_t>(n)));
        if (fields) visit(pid, std::move(*fields));
    }
}

std::optional<CpuTimes> read_cpu_times(int root_fd) {
    // The first line is all we need; a large buffer holds it even with hundreds of CPUs listed after it,
    // and the cpuN lines are counted from what fits.
    std::string buf(64 * 1024, '\0');
    ssize_t n = read_small(root_fd, "stat", buf.data(), buf.size());
    if (n <= 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return parse_proc_stat(buf);
}

long page_size() {
    static const long size = [] {
        long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? s : 4096L;
    }();
    return size;
}

}  // namespace

std::optional<StatFields> parse_stat(std::string_view text) {
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    StatFields out;
    out.name.assign(text.substr(open + 1, close - open - 1));
    const char* p = text.data() + close + 1;
    const char* end = text.data() + text.size();
    // After the name: state(3) ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt, then utime(14)
    // and stime(15), then cutime .. vsize(23), then rss(24).
    p = skip_fields(p, end, 11);
    std::uint64_t utime = 0, stime = 0;
    if (!read_u64(p, end, utime) || !read_u64(p, end, stime)) return std::nullopt;
    p = skip_fields(p, end, 8);
    // rss is signed in the kernel's format; a negative figure is read as 0.
    if (p < end && *p == '-') {
        out.rss_pages = 0;
    } else if (!read_u64(p, end, out.rss_pages)) {
        return std::nullopt;
    }
    out.cpu_ticks = utime + stime;
    return out;
}

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
    if (text.substr(0, 4) != "cpu ") return std::nullopt;
    CpuTimes t;
    auto eol = text.find('\n');
    if (eol == std::string_view::npos) eol = text.size();
    const char* p = text.data() + 4;
    const char* end = text.data() + eol;
    // user nice system idle iowait irq softirq steal; guest and guest_nice are already in user and nice.
    for (int i = 0; i < 8; ++i) {
        std::uint64_t v = 0;
        if (!read_u64(p, end, v)) break;
        t.total_ticks += v;
    }
    std::size_t pos = eol + 1;
    while (pos < text.size()) {
        auto next = text.find('\n', pos);
        if (next == std::string_view::npos) next = text.size();
        auto line = text.substr(pos, next - pos);
        if (line.size() > 3 && line.substr(0, 3) == "cpu" && line[3] >= '0' && line[3] <= '9') {
            ++t.cpu_count;
        } else if (line.substr(0, 3) != "cpu") {
            break;
        }
        pos = next + 1;
    }
    if (t.cpu_count == 0) t.cpu_count = 1;
    return t;
}

float cpu_percent(std::uint64_t process_delta, std::uint64_t total_delta, std::uint32_t cpu_count) {
    if (total_delta == 0 || cpu_count == 0) return 0.0f;
    double per_cpu = static_cast<double>(total_delta) / cpu_count;
    double pct = static_cast<double>(process_delta) / per_cpu * 100.0;
    return static_cast<float>(std::min(pct, cpu_count * 100.0));
}

Snapshot take_snapshot(const std::filesystem::path& proc_root) {
    Snapshot snap;
    Fd root(::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) return snap;

    // The full probe: memory, CPU times and every process's ticks.
    snap.memory = read_memory((proc_root / "meminfo").string());
    auto cpu_before = read_cpu_times(root.fd);
    std::unordered_map<std::uint32_t, std::uint64_t> ticks_before;
    ticks_before.reserve(1024);
    each_process(root.fd, [&](std::uint32_t pid, StatFields&& f) { ticks_before.emplace(pid, f.cpu_ticks); });

    // The refresh: the process table again, measured against the first pass.
    auto cpu_after = read_cpu_times(root.fd);
    std::uint64_t total_delta = 0;
    std::uint32_t cpu_count = 1;
    if (cpu_before && cpu_after) {
        total_delta =
            cpu_after->total_ticks > cpu_before->total_ticks ? cpu_after->total_ticks - cpu_before->total_ticks : 0;
        cpu_count = cpu_after->cpu_count;
    }
    const auto page = static_cast<std::uint64_t>(page_size());
    snap.processes.reserve(ticks_before.size() + 16);
    each_process(root.fd, [&](std::uint32_t pid, StatFields&& f) {
        ProcessSample p;
        p.pid = pid;
        p.name = text::utf8_lossy(f.name);
        auto before = ticks_before.find(pid);
        if (before != ticks_before.end() && f.cpu_ticks >= before->second) {
            p.cpu_usage = cpu_percent(f.cpu_ticks - before->second, total_delta, cpu_count);
        }
        p.memory_bytes = f.rss_pages * page;
        snap.processes.push_back(std::move(p));
    });
    return snap;
}

}  // namespace talvoro::system_info
