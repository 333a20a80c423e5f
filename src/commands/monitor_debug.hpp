#pragma once
// Debug notations of the scanner's log lines: every JSON value with its kind, and records by field name.

#include "commands/monitor.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace talvoro {

// Object {"k": Number(1), "s": String("x")}, Array [...], Bool(true), Null; object keys in sorted order.
std::string debug_notation(const nlohmann::json& value);

// ProcessScanResult { violations: [ProcessViolation { process_name: "x", detected_at: 2024-..Z, severity: Low,
// evidence_id: None }], process_count: 3, timestamp: 1700000000000 }
std::string debug_notation(const ProcessScanResult& result);

}  // namespace talvoro
