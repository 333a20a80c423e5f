#pragma once
// System-information probe: machine memory from /proc/meminfo.

#include <cstdint>
#include <string>

namespace talvoro {

struct MemoryInfo {
    std::uint64_t total = 0;      // bytes
    std::uint64_t available = 0;  // bytes
};

// A fresh reading; figures that cannot be read are 0.
MemoryInfo read_memory(const std::string& meminfo_path = "/proc/meminfo");

}  // namespace talvoro
