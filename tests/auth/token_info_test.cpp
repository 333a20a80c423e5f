// The keyring record: its compact text, and reading it back.

#include "commands/token_info.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace talvoro {
namespace {

using namespace std::chrono_literals;

const UtcTime kWhole = *parse_rfc3339("2030-03-04T16:00:00Z");

TEST(TokenInfoText, CompactInDeclaredOrder) {
    TokenInfo info{"tok\"\\\n", "uuid-1", "é@example.com", 1'904'565'600, kWhole};
    auto text = serialize_token(info);
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_EQ(*text,
              "{\"token\":\"tok\\\"\\\\\\n\",\"interview_uuid\":\"uuid-1\",\"email\":\"é@example.com\","
              "\"timestamp\":1904565600,\"expires_at\":\"2030-03-04T16:00:00Z\"}");
}

TEST(TokenInfoText, ExpiryFractionOnlyWhenThereIsOne) {
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {0ns, "2030-03-04T16:00:00Z"},
        {5ms, "2030-03-04T16:00:00.005Z"},
        {1500us, "2030-03-04T16:00:00.001500Z"},
        {1ns, "2030-03-04T16:00:00.000000001Z"},
        {999'999'999ns, "2030-03-04T16:00:00.999999999Z"},
    };
    for (const auto& [fraction, expected] : cases) {
        TokenInfo info{"t", "u", "e", 0, kWhole + fraction};
        EXPECT_EQ(to_json(info)["expires_at"], expected);
    }
}

TEST(TokenInfoText, TextThatIsNotValidUtf8CannotBeWritten) {
    TokenInfo info{"\xff", "u", "e", 0, kWhole};
    auto text = serialize_token(info);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.message(), "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF");
}

TEST(TokenInfoRead, ExpiryInAnyOffsetComesBackInUtc) {
    const std::pair<const char*, const char*> cases[] = {
        {"2030-03-04T16:00:00Z", "2030-03-04T16:00:00Z"},
        {"2030-03-04T16:00:00z", "2030-03-04T16:00:00Z"},
        {"2030-03-04T21:30:00+05:30", "2030-03-04T16:00:00Z"},
        {"2030-03-04T08:00:00-08:00", "2030-03-04T16:00:00Z"},
        {"2030-03-05T01:00:00.5+09:00", "2030-03-04T16:00:00.500Z"},
        {"2030-03-04T16:00:00.123456+00:00", "2030-03-04T16:00:00.123456Z"},
    };
    for (const auto& [stored, written] : cases) {
        SCOPED_TRACE(stored);
        auto info = parse_token(
            fmt::format(R"({{"token":"t","interview_uuid":"u","email":"e","timestamp":7,"expires_at":"{}"}})", stored));
        ASSERT_TRUE(info.ok()) << info.message();
        EXPECT_EQ(to_json(*info)["expires_at"], written);
    }
}

TEST(TokenInfoRead, AcceptsOtherKeysOrderAndWhiteSpace) {
    auto info = parse_token(
        " \n{ \"expires_at\" : \"2030-03-04T16:00:00Z\", \"extra\": [1, {}], \"timestamp\": -5,"
        " \"email\": \"e\", \"interview_uuid\": \"u\", \"token\": \"t\" }\r\n\t ");
    ASSERT_TRUE(info.ok()) << info.message();
    EXPECT_EQ(to_json(*info).dump(),
              R"({"token":"t","interview_uuid":"u","email":"e","timestamp":-5,"expires_at":"2030-03-04T16:00:00Z"})");
}

TEST(TokenInfoRead, RefusesAnythingElse) {
    const std::string good_tail = R"("email":"e","timestamp":7,"expires_at":"2030-03-04T16:00:00Z")";
    const std::pair<std::string, std::string> cases[] = {
        {"not json",
         "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - "
         "invalid literal; last read: 'no'"},
        {"",
         "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
         "unexpected end of input; expected '[', '{', or a literal"},
        {R"({"token":"t","interview_uuid":"u",)" + good_tail + "} x",
         "[json.exception.parse_error.101] parse error at line 1, column 98: syntax error while parsing value - "
         "invalid literal; last read: '\"2030-03-04T16:00:00Z\"} x'; expected end of input"},
        {R"(["t","u","e",7,"2030-03-04T16:00:00Z"])", "invalid type: sequence, expected struct TokenInfo"},
        {"null", "invalid type: null, expected struct TokenInfo"},
        {R"({"interview_uuid":"u",)" + good_tail + "}", "missing field `token`"},
        {R"({"token":"t","token":"t2","interview_uuid":"u",)" + good_tail + "}", "duplicate field `token`"},
        {R"({"token":1,"interview_uuid":"u",)" + good_tail + "}", "invalid type: integer `1`, expected a string"},
        {R"({"token":"t","interview_uuid":"u","email":"e","timestamp":"7","expires_at":"2030-03-04T16:00:00Z"})",
         "invalid type: string \"7\", expected i64"},
        {R"({"token":"t","interview_uuid":"u","email":"e","timestamp":1.5,"expires_at":"2030-03-04T16:00:00Z"})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"token":"t","interview_uuid":"u","email":"e","timestamp":9223372036854775808,"expires_at":"x"})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"token":"t","interview_uuid":"u","email":"e","timestamp":7,"expires_at":"2030-03-04 16:00"})",
         "invalid value for `expires_at`: expected an RFC 3339 date-time"},
        // Further out than the clock's range: refused, not wrapped round into the past (and deleted as expired).
        {R"({"token":"t","interview_uuid":"u","email":"e","timestamp":7,"expires_at":"9999-12-31T23:59:59Z"})",
         "invalid value for `expires_at`: expected an RFC 3339 date-time"},
        {R"({"token":"t","interview_uuid":"u","email":"e","timestamp":7,"expires_at":"1000-01-01T00:00:00Z"})",
         "invalid value for `expires_at`: expected an RFC 3339 date-time"},
        {R"({"token":"t","interview_uuid":"u","email":"e","timestamp":7,"expires_at":null})",
         "invalid type: null, expected a string"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        auto info = parse_token(text);
        ASSERT_FALSE(info.ok());
        EXPECT_EQ(info.message(), error);
    }
}

}  // namespace
}  // namespace talvoro
