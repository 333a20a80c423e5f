#pragma once
// The `monitor` command family: the prohibited-process scan, the process list, the 30-second monitoring loop
// and the display-configuration check.

#include "lib/command.hpp"
#include "services/system_info/proc_probe.hpp"
#include "state/app_state.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/window.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talvoro {

void register_monitor(cmd::Registry& reg);

// One pass of the monitoring loop: every match of every process, no de-duplication.
struct ProcessScanResult {
    std::vector<ProcessViolation> violations;
    std::uint64_t process_count = 0;
    std::uint64_t timestamp = 0;  // Unix ms
};
nlohmann::ordered_json to_json(const ProcessScanResult& r);

inline constexpr std::chrono::seconds kMonitoringPeriod{30};
inline constexpr const char* kScanLogPrefix = "🔍 [DEBUG] [MONITOR] ";

// --- the parts the commands are made of; tests feed them injected snapshots and monitor lists ---------------

// The scan command's work on one snapshot: logs, records detections in `state`, answers the de-duplicated
// result object.
nlohmann::json scan_snapshot(AppState& state, const system_info::Snapshot& snapshot);
// The process list in snapshot order.
nlohmann::ordered_json process_list(const system_info::Snapshot& snapshot);
// The loop's scan: severity of the matching row, not of the name.
ProcessScanResult loop_scan(const system_info::Snapshot& snapshot);

// A monitor's description; the loop's form carries `name` ("Unknown" without one).
nlohmann::json monitor_description(const kestrel::Monitor& m, bool with_name);
// `DisplayConfiguration` of a monitor list, fields in declared order.
nlohmann::ordered_json display_configuration(const std::vector<kestrel::Monitor>& monitors, bool with_name);

// The loop task: a tick at once, then one every `period` (late ticks catch up), until a tick finds
// `is_active` false.
kestrel::Task<void> run_monitoring_loop(kestrel::AppHandle app, std::shared_ptr<Locked<MonitoringStatus>> status,
                                        std::chrono::steady_clock::duration period = kMonitoringPeriod);

// --- command bodies ---------------------------------------------------------------------------------------------

kestrel::Task<Reply> scan_prohibited_processes(std::shared_ptr<AppState> state);
kestrel::Task<Reply> get_running_processes();
kestrel::Task<Reply> check_display_configuration(std::shared_ptr<AppState> state, kestrel::WindowPtr window,
                                                 kestrel::AppHandle app);
kestrel::Task<Reply> start_monitoring_loop(std::shared_ptr<AppState> state, kestrel::WindowPtr window,
                                           kestrel::AppHandle app);

}  // namespace talvoro
