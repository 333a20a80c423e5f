/*
 * Parses the log filter text into a default level and levels for single loggers. The text is split
 * at commas, and each trimmed piece is either a bare level or a name and a level around an equals
 * sign. Results collect in a local filter that reaches the caller only if the whole text parses,
 * so a bad directive never leaves half a filter in force.
 */
#include "log_filter.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace kestrel::detail {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool valid_logger_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' || c == '/';
    });
}

}  // namespace

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    std::string lower(text);
    // Taking `unsigned char` matters: `std::tolower` is undefined for negative values, which bytes
    // above 127 can be as plain `char`.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    using namespace spdlog::level;
    if (lower == "trace") return trace;
    if (lower == "debug") return debug;
    if (lower == "info") return info;
    if (lower == "warn" || lower == "warning") return warn;
    if (lower == "error" || lower == "err") return err;
    if (lower == "critical") return critical;
    if (lower == "off") return off;
    return std::nullopt;
}

ParsedLogFilter parse_log_filter(const char* value, std::string_view variable) {
    ParsedLogFilter out;
    if (!value) return out;
    std::string_view text(value);
    // The returned filter is still the default one here, so logging goes on at info.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        out.warning = "warning: " + std::string(variable) + " is not valid UTF-8; using the level info";
        return out;
    }
    LogFilter filter;
    std::size_t start = 0;
    // With `warn,ipc=debug` the first round ends at comma 4 and sets the default level; the second
    // starts at 5, takes the end, 14, as its comma and sets `ipc`. Start is then 15, past the
    // size, and the loop ends.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view directive = trim(text.substr(start, comma - start));
        start = comma + 1;
        // Skipping empty pieces lets an empty variable, a trailing comma or a doubled one pass
        // without a warning.
        if (directive.empty()) continue;

        std::string problem;
        auto eq = directive.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(directive)) {
                filter.default_level = *level;
                continue;
            }
            problem = "unknown level `" + std::string(directive) + "`";
        } else {
            auto name = trim(directive.substr(0, eq));
            // The split is at the first equals sign, so `a=b=c` fails with the unknown level
            // `b=c`.
            auto level_text = trim(directive.substr(eq + 1));
            auto level = parse_level(level_text);
            if (!valid_logger_name(name)) {
                problem = "invalid logger name `" + std::string(name) + "`";
            } else if (!level) {
                problem = "unknown level `" + std::string(level_text) + "`";
            } else {
                // A logger named twice keeps the last level given.
                filter.loggers[std::string(name)] = *level;
                continue;
            }
        }
        out.warning = "warning: invalid directive `" + std::string(directive) + "` in " + std::string(variable) + ": " +
                      problem + "; no log records are shown";
        out.filter.default_level = spdlog::level::off;
        out.filter.loggers.clear();
        return out;
    }
    out.filter = std::move(filter);
    return out;
}

}  // namespace kestrel::detail
