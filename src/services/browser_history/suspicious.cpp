#include "suspicious.hpp"

#include "lib/text.hpp"

namespace talvoro::browser_history {

bool is_suspicious_entry(const BrowserHistoryEntry& entry) {
    // The keyword "data structure" may span the joining space.
    const std::string joined = text::utf8_to_lower(entry.url) + " " + text::utf8_to_lower(entry.title);
    for (auto keyword : kSuspiciousKeywords) {
        if (joined.find(keyword) != std::string::npos) return true;
    }
    return false;
}

}  // namespace talvoro::browser_history
