#pragma once
// Commands of the browser-history scanner.

#include "lib/command.hpp"

#include <cstdint>
#include <optional>

namespace talvoro {

kestrel::Task<Reply> scan_browser_history(std::optional<std::int64_t> hours_back, std::shared_ptr<AppState> state);
kestrel::Task<Reply> get_browser_stats(std::optional<std::int64_t> hours_back);
kestrel::Task<Reply> check_suspicious_browser_activity(std::optional<std::int64_t> hours_back,
                                                       std::shared_ptr<AppState> state);

void register_browser(cmd::Registry& reg);

}  // namespace talvoro
