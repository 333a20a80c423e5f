#include "commands/monitor_rules.hpp"

#include <algorithm>

namespace talvoro {

namespace {

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(text, w); });
}

}  // namespace

std::vector<std::string_view> matching_rules(std::string_view lower_name) {
    std::vector<std::string_view> out;
    if (lower_name.empty()) return out;
    for (auto rule : PROHIBITED_PROCESSES) {
        if (contains(lower_name, rule)) out.push_back(rule);
    }
    return out;
}

ViolationSeverity classify_severity(std::string_view text) {
    static constexpr std::array<std::string_view, 4> critical = {"cheatengine", "x64dbg", "ida", "ghidra"};
    static constexpr std::array<std::string_view, 3> high = {"teamviewer", "anydesk", "chrome-remote-desktop"};
    static constexpr std::array<std::string_view, 3> medium = {"discord", "slack", "zoom"};
    if (contains_any(text, critical)) return ViolationSeverity::Critical;
    if (contains_any(text, high)) return ViolationSeverity::High;
    if (contains_any(text, medium)) return ViolationSeverity::Medium;
    return ViolationSeverity::Low;
}

std::string rule_identifier(std::string_view rule) { return "prohibited_process_" + std::string(rule); }

}  // namespace talvoro
