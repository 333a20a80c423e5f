#pragma once
// The answer record of the proxy and language-server commands: always all four keys, in this order. An object
// put into `data` field by field (a `json`) keeps its keys sorted.

#include "lib/json_value.hpp"

#include <optional>
#include <string>
#include <utility>

namespace talvoro::lsp {

struct LspCommandResponse {
    bool success = false;
    std::optional<std::string> message;
    std::optional<std::string> error;
    std::optional<json> data;

    static LspCommandResponse ok(std::string message, std::optional<json> data = std::nullopt) {
        return {true, std::move(message), std::nullopt, std::move(data)};
    }
    static LspCommandResponse failed(std::string error, std::optional<std::string> message = std::nullopt) {
        return {false, std::move(message), std::move(error), std::nullopt};
    }
};

inline ordered_json to_json(const LspCommandResponse& r) {
    ordered_json j = ordered_json::object();
    j["success"] = r.success;
    j["message"] = r.message ? ordered_json(*r.message) : ordered_json(nullptr);
    j["error"] = r.error ? ordered_json(*r.error) : ordered_json(nullptr);
    // Parsed back from compact text so an object keeps the sorted order it was built in.
    j["data"] = r.data ? ordered_json::parse(r.data->dump()) : ordered_json(nullptr);
    return j;
}

}  // namespace talvoro::lsp
