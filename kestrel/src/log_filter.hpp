#pragma once
// Parsing of the log-filter variable: a level, or comma-separated "level" / "logger=level" directives.

#include <spdlog/common.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrel::detail {

struct LogFilter {
    spdlog::level::level_enum default_level = spdlog::level::info;
    std::unordered_map<std::string, spdlog::level::level_enum> loggers;
};

struct ParsedLogFilter {
    LogFilter filter;
    // Empty, or the warning to print on standard error.
    std::string warning;
};

// A level name, case-insensitive: trace, debug, info, warn/warning, error/err, critical, off.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text);

// `value` is the variable's content, or null when unset. Unset or empty: info. Not valid UTF-8: a warning
// and info. A directive that does not parse: a warning and nothing shown.
ParsedLogFilter parse_log_filter(const char* value, std::string_view variable);

}  // namespace kestrel::detail
