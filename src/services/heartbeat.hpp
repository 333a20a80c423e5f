#pragma once
// The health heartbeat: every 30 s, tells the page the native side is alive and how much memory is in use.

#include "system_info.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/runtime.hpp>

#include <chrono>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace talvoro {

struct HeartbeatPayloads {
    nlohmann::json health;
    std::optional<nlohmann::json> warning;  // only above 80 %
};

// The system-health and system-warning payloads for one memory reading at `unix_seconds`.
HeartbeatPayloads heartbeat_payloads(const MemoryInfo& m, std::int64_t unix_seconds);

// One tick: heartbeat, health and (maybe) warning, each emitted only while the window "main" exists.
void heartbeat_tick(const kestrel::AppHandle& app, const std::function<MemoryInfo()>& probe);

struct HeartbeatClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<kestrel::Task<void>(std::chrono::steady_clock::time_point)> sleep_until;
};
HeartbeatClock real_heartbeat_clock();

// Runs forever (or `max_ticks` ticks, for tests). First tick at once, then every 30 s; missed ticks fire at once,
// back to back. Nothing stops it.
kestrel::Task<void> run_heartbeat(
    kestrel::AppHandle app, HeartbeatClock clock = real_heartbeat_clock(),
    std::function<MemoryInfo()> probe = [] { return read_memory(); },
    std::optional<std::uint64_t> max_ticks = std::nullopt);

}  // namespace talvoro
