#pragma once
// The process side of the system-information probe: running processes with their CPU and resident memory,
// beside the machine's memory (read_memory in services/system_info.hpp). Every call reads /proc afresh;
// nothing is cached between calls.

#include "services/system_info.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro::system_info {

struct ProcessSample {
    std::uint32_t pid = 0;
    std::string name;                // the kernel's command name (at most 15 bytes), made valid UTF-8
    float cpu_usage = 0.0f;          // percent of one CPU between the snapshot's two refreshes
    std::uint64_t memory_bytes = 0;  // resident set
};

struct Snapshot {
    std::vector<ProcessSample> processes;  // in /proc directory order
    MemoryInfo memory;                     // MemTotal and MemAvailable in bytes
};

inline const std::filesystem::path kProcRoot = "/proc";

// A full probe (memory and every process) followed at once by a refresh of the process table; the CPU
// figures are measured between the two. Processes that end in between are left out. Blocking: tens of
// milliseconds on a busy machine, so call it off the GUI thread.
Snapshot take_snapshot(const std::filesystem::path& proc_root = kProcRoot);

// --- parsing, exposed for tests --------------------------------------------------------------------------------

struct StatFields {
    std::string name;             // raw bytes between the first '(' and the last ')'
    std::uint64_t cpu_ticks = 0;  // utime + stime
    std::uint64_t rss_pages = 0;
};
// One /proc/<pid>/stat line; none when it is cut short or malformed.
std::optional<StatFields> parse_stat(std::string_view text);

struct CpuTimes {
    std::uint64_t total_ticks = 0;  // the "cpu" line's fields summed, guest time excluded (already in user)
    std::uint32_t cpu_count = 0;    // "cpuN" lines
};
std::optional<CpuTimes> parse_proc_stat(std::string_view text);

// Percent of one CPU used by a process whose ticks grew by `process_delta` while the machine's summed
// ticks over all CPUs grew by `total_delta`; capped at cpu_count × 100. 0 when no time passed.
float cpu_percent(std::uint64_t process_delta, std::uint64_t total_delta, std::uint32_t cpu_count);

}  // namespace talvoro::system_info
