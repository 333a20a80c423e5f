#pragma once
// The `idle` command family: a once-a-second check of the user's idle time against a threshold in minutes.

#include "lib/command.hpp"
#include "state/app_state.hpp"

#include <kestrel/app_handle.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>

namespace talvoro {

void register_idle(cmd::Registry& reg);

// minutes × 60000, saturating at the largest u64 instead of wrapping round to a small threshold.
std::uint64_t idle_threshold_ms(std::uint64_t minutes);

// The two payloads of one violating tick.
nlohmann::ordered_json idle_violation_payload(std::uint64_t timestamp, std::uint64_t idle_ms,
                                              std::uint64_t threshold_ms);
nlohmann::json idle_security_payload(std::uint64_t timestamp, std::uint64_t idle_ms, std::uint64_t threshold_ms);

kestrel::Task<Reply> start_idle_monitoring(std::uint64_t threshold_minutes, std::shared_ptr<AppState> state,
                                           kestrel::AppHandle app);
kestrel::Task<Reply> stop_idle_monitoring();
kestrel::Task<Reply> is_idle_monitoring_active();
kestrel::Task<Reply> get_idle_time();
kestrel::Task<Reply> get_idle_stats();

}  // namespace talvoro
