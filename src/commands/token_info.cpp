#include "token_info.hpp"

#include "lib/args.hpp"

#include <string>

namespace talvoro {

namespace {

// The record as it is read and written: the expiry as its text.
struct StoredToken {
    std::string token;
    std::string interview_uuid;
    std::string email;
    std::int64_t timestamp = 0;
    std::string expires_at;
};

}  // namespace

namespace args {
template <>
struct RecordTraits<StoredToken> {
    static constexpr std::string_view name = "TokenInfo";
    static constexpr auto fields =
        std::make_tuple(field("token", &StoredToken::token), field("interview_uuid", &StoredToken::interview_uuid),
                        field("email", &StoredToken::email), field("timestamp", &StoredToken::timestamp),
                        field("expires_at", &StoredToken::expires_at));
};
}  // namespace args

nlohmann::ordered_json to_json(const TokenInfo& info) {
    return args::encode(
        StoredToken{info.token, info.interview_uuid, info.email, info.timestamp, format_rfc3339(info.expires_at)});
}

kestrel::Result<std::string> serialize_token(const TokenInfo& info) {
    try {
        return to_json(info).dump();
    } catch (const nlohmann::json::exception& e) {
        return kestrel::make_error(e.what());
    }
}

kestrel::Result<TokenInfo> parse_token(std::string_view text) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return kestrel::make_error(e.what());
    }
    if (!value.is_object())
        return kestrel::make_error(
            fmt::format("invalid type: {}, expected struct TokenInfo", args::describe_unexpected(value)));
    // The duplicate-field check reads the object's own text.
    const auto first = text.find_first_not_of(" \t\n\r");
    const auto last = text.find_last_not_of(" \t\n\r");
    auto stored = args::decode<StoredToken>(value, text.substr(first, last - first + 1));
    if (!stored) return stored.error();
    auto expires = parse_rfc3339(stored->expires_at);
    if (!expires) return kestrel::make_error("invalid value for `expires_at`: expected an RFC 3339 date-time");
    return TokenInfo{std::move(stored->token), std::move(stored->interview_uuid), std::move(stored->email),
                     stored->timestamp, *expires};
}

}  // namespace talvoro
