#pragma once
// The session-token record kept in the keyring, as compact JSON with its fields in declared order.

#include "state/time.hpp"

#include <kestrel/result.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace talvoro {

struct TokenInfo {
    std::string token;
    std::string interview_uuid;
    std::string email;
    std::int64_t timestamp = 0;  // Unix seconds
    UtcTime expires_at{};
};

// Declared field order; `expires_at` as RFC 3339 text in UTC.
nlohmann::ordered_json to_json(const TokenInfo& info);

// Compact JSON text of the record; fails with the JSON writer's description.
kestrel::Result<std::string> serialize_token(const TokenInfo& info);

// Reads the keyring's text back: one JSON object with each of the five fields exactly once (other keys are
// ignored, only white space may follow). Fails with the reader's description.
kestrel::Result<TokenInfo> parse_token(std::string_view text);

}  // namespace talvoro
