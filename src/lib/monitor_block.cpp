#include "monitor_block.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

namespace talvoro {

nlohmann::json security_violation(std::string_view type, std::uint64_t timestamp, std::string_view description,
                                  nlohmann::json evidence) {
    return {
        {"type", type},     {"timestamp", timestamp}, {"description", description}, {"evidence", std::move(evidence)},
        {"blocked", false},
    };
}

void emit_violation(const kestrel::AppHandle& app, std::string_view tag, std::string_view event,
                    const nlohmann::ordered_json& own, const nlohmann::json& security) {
    if (auto sent = app.emit(std::string(event), own); !sent) {
        kestrel::progress_err(fmt::format("{} Failed to emit violation: {}", tag, sent.message()));
    }
    if (auto sent = app.emit("securityViolation", security); !sent) {
        kestrel::progress_err(fmt::format("{} Failed to emit security violation: {}", tag, sent.message()));
    }
}

void write_loop_ended(const std::string& line) {
    if (!line.empty()) kestrel::progress_out(line);
}

}  // namespace talvoro
