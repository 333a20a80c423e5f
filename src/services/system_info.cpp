#include "system_info.hpp"

#include <cstdio>
#include <cstring>

namespace talvoro {

MemoryInfo read_memory(const std::string& meminfo_path) {
    MemoryInfo m;
    FILE* f = std::fopen(meminfo_path.c_str(), "re");
    if (!f) return m;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1)
            m.total = kb * 1024;
        else if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
            m.available = kb * 1024;
    }
    std::fclose(f);
    return m;
}

}  // namespace talvoro
