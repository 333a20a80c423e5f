#pragma once
// Visits that point at coding help, interview material, messaging or AI assistants.

#include "history_records.hpp"

#include <array>
#include <string_view>

namespace talvoro::browser_history {

inline constexpr std::array<std::string_view, 31> kSuspiciousKeywords = {
    "stackoverflow", "github",   "leetcode",  "hackerrank", "codewars",       "geeksforgeeks", "coding",  "programming",
    "tutorial",      "solution", "interview", "algorithm",  "data structure", "cheat",         "answer",  "whatsapp",
    "telegram",      "discord",  "slack",     "teams",      "zoom",           "google meet",   "skype",   "facebook",
    "twitter",       "linkedin", "chatgpt",   "openai",     "claude",         "bard",          "copilot",
};

// Lower-cased url, a space, lower-cased title: does it contain any keyword?
bool is_suspicious_entry(const BrowserHistoryEntry& entry);

}  // namespace talvoro::browser_history
