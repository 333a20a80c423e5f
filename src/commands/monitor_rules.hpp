#pragma once
// The prohibited-program table and how a process name is matched against it.

#include "state/app_state.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro {

// Lower-case texts, in table order; a name matches a row when its lower case (text::utf8_to_lower) contains the
// row's text.
inline constexpr std::array<std::string_view, 21> PROHIBITED_PROCESSES = {
    "teamviewer",
    "anydesk",
    "chrome-remote-desktop",
    "vnc",
    "code",
    "vscode",
    "visual studio code",
    "sublime",
    "atom",
    "discord",
    "slack",
    "skype",
    "zoom",
    "teams",
    "obs",
    "streamlabs",
    "nvidia broadcast",
    "cheatengine",
    "x64dbg",
    "ida",
    "ghidra",
};

// The rows whose text `lower_name` contains, in table order; none for an empty name.
std::vector<std::string_view> matching_rules(std::string_view lower_name);

// Severity by keyword group, first group that the (lower-case) text contains wins: Critical, High, Medium,
// otherwise Low. Case-sensitive.
ViolationSeverity classify_severity(std::string_view text);

// "prohibited_process_" + rule text.
std::string rule_identifier(std::string_view rule);

}  // namespace talvoro
