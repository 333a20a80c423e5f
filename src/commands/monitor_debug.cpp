#include "commands/monitor_debug.hpp"

#include "state/time.hpp"

#include <fmt/format.h>

namespace talvoro {

namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

void write(std::string& out, const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            out += "Object {";
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                out += quoted(it.key());
                out += ": ";
                write(out, it.value());
            }
            out += "}";
            break;
        }
        case nlohmann::json::value_t::array: {
            out += "Array [";
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ", ";
                first = false;
                write(out, e);
            }
            out += "]";
            break;
        }
        case nlohmann::json::value_t::string: out += "String(" + quoted(v.get<std::string>()) + ")"; break;
        case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "Bool(true)" : "Bool(false)"; break;
        case nlohmann::json::value_t::null: out += "Null"; break;
        default: out += "Number(" + v.dump() + ")"; break;
    }
}

}  // namespace

std::string debug_notation(const nlohmann::json& value) {
    std::string out;
    write(out, value);
    return out;
}

std::string debug_notation(const ProcessScanResult& result) {
    std::string out = "ProcessScanResult { violations: [";
    bool first = true;
    for (const auto& v : result.violations) {
        if (!first) out += ", ";
        first = false;
        out += fmt::format("ProcessViolation {{ process_name: {}, detected_at: {}, severity: {}, evidence_id: {} }}",
                           quoted(v.process_name), format_rfc3339(v.detected_at), to_string(v.severity),
                           v.evidence_id ? "Some(" + quoted(*v.evidence_id) + ")" : std::string("None"));
    }
    out += fmt::format("], process_count: {}, timestamp: {} }}", result.process_count, result.timestamp);
    return out;
}

}  // namespace talvoro
