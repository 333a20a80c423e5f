#include "commands/monitor.hpp"

#include "commands/monitor_debug.hpp"
#include "commands/monitor_rules.hpp"
#include "lib/args.hpp"
#include "lib/text.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace talvoro {

namespace {

void scan_log(const std::string& text) { kestrel::progress_out(kScanLogPrefix + text); }

// A 32-bit figure written as its shortest decimal form (0.1, not 0.10000000149011612); null when not finite.
nlohmann::ordered_json float_json(float f) {
    if (!std::isfinite(f)) return nullptr;
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    if (ec != std::errc()) return static_cast<double>(f);
    *end = '\0';
    return std::strtod(buf, nullptr);
}

}  // namespace

}  // namespace talvoro

namespace talvoro::args {
template <>
struct RecordTraits<ProcessScanResult> {
    static constexpr std::string_view name = "ProcessScanResult";
    static constexpr auto fields = std::make_tuple(field("violations", &ProcessScanResult::violations),
                                                   field("process_count", &ProcessScanResult::process_count),
                                                   field("timestamp", &ProcessScanResult::timestamp));
};
}  // namespace talvoro::args

namespace talvoro {

nlohmann::ordered_json to_json(const ProcessScanResult& r) { return args::encode(r); }

nlohmann::json scan_snapshot(AppState& state, const system_info::Snapshot& snapshot) {
    std::vector<nlohmann::json> raw;
    std::uint64_t process_count = 0;
    for (const auto& process : snapshot.processes) {
        ++process_count;
        const std::string lower = text::utf8_to_lower(process.name);
        for (auto rule : matching_rules(lower)) {
            const std::string rule_id = rule_identifier(rule);
            scan_log(fmt::format("Detected prohibited process: {} (matches rule: {})", process.name, rule_id));
            raw.push_back(
                nlohmann::json{{"detectedApp", process.name}, {"rule", rule_id}, {"timestamp", now_unix_millis()}});

            ProcessViolation violation{process.name, utc_now(), classify_severity(lower), std::nullopt};
            std::string key = fmt::format("{}_{}", process.name, unix_seconds(violation.detected_at));
            state.process_violations->insert(std::move(key), std::move(violation));
            state.monitoring_status->write([](MonitoringStatus& s) { s.violation_count += 1; });
        }
    }
    scan_log(fmt::format("Raw scan complete: {} processes scanned, {} violations found", process_count, raw.size()));

    nlohmann::json kept = nlohmann::json::array();
    std::unordered_set<std::string> seen;
    for (auto& detection : raw) {
        const auto& app = detection["detectedApp"].get_ref<const std::string&>();
        if (!seen.insert(app).second) {
            scan_log(fmt::format("Filtered out duplicate violation for app: {}", app));
            continue;
        }
        kept.push_back(std::move(detection));
    }
    scan_log(fmt::format("After filtering: {} unique violations", kept.size()));

    const auto unique = static_cast<std::uint32_t>(kept.size());
    state.monitoring_status->write([&](MonitoringStatus& s) {
        s.last_update = utc_now();
        s.violation_count += unique;
    });

    nlohmann::json result = {{"processCount", process_count},
                             {"timestamp", now_unix_millis()},
                             {"violations", std::move(kept)},
                             {"windowCount", 0}};
    scan_log(fmt::format("Scan result prepared: {}", debug_notation(result)));
    return result;
}

nlohmann::ordered_json process_list(const system_info::Snapshot& snapshot) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& p : snapshot.processes) {
        nlohmann::ordered_json info;
        info["pid"] = p.pid;
        info["name"] = p.name;
        info["cpu_usage"] = float_json(p.cpu_usage);
        info["memory_kb"] = p.memory_bytes / 1024;
        out.push_back(std::move(info));
    }
    return out;
}

ProcessScanResult loop_scan(const system_info::Snapshot& snapshot) {
    ProcessScanResult result;
    for (const auto& process : snapshot.processes) {
        for (auto rule : matching_rules(text::utf8_to_lower(process.name))) {
            result.violations.push_back({process.name, utc_now(), classify_severity(rule), std::nullopt});
        }
    }
    result.process_count = snapshot.processes.size();
    result.timestamp = static_cast<std::uint64_t>(now_unix_millis());
    return result;
}

kestrel::Task<Reply> scan_prohibited_processes(std::shared_ptr<AppState> state) {
    scan_log("Starting prohibited application scan");
    // /proc is read on the blocking pool so a slow probe never holds up other tasks.
    auto snapshot = co_await kestrel::run_blocking([] { return system_info::take_snapshot(); });
    co_return JsonValue(scan_snapshot(*state, snapshot));
}

kestrel::Task<Reply> get_running_processes() {
    auto snapshot = co_await kestrel::run_blocking([] { return system_info::take_snapshot(); });
    co_return JsonValue(process_list(snapshot));
}

void register_monitor(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("scan_prohibited_processes", &scan_prohibited_processes, state));
    reg.add(command("get_running_processes", &get_running_processes));
    reg.add(command("check_display_configuration", &check_display_configuration, state, window, app));
    reg.add(command("start_monitoring_loop", &start_monitoring_loop, state, window, app));
}

}  // namespace talvoro
