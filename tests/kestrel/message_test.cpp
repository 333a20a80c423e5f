/*
 * Tests the text form of calls from a page and of the answers to them. A call is a token, one
 * letter for the payload kind, the command name as a JSON string, and then the payload;
 * parse_message_text yields either the parsed parts or an error text. In the other direction
 * answer_text puts 1 or 0 in front of the text to tell success from failure.
 */
#include "message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

using kestrel::detail::answer_text;
using kestrel::detail::parse_message_text;

const std::string token = "0123456789abcdef0123456789abcdef";

TEST(MessageTextTest, ReadsNameArgumentsAndBytes) {
    auto m = parse_message_text(token + R"(j"echo"{"b":1,"a":2})", token);
    ASSERT_TRUE(m) << m.message();
    EXPECT_EQ(m->command, "echo");
    EXPECT_EQ(std::get<nlohmann::json>(m->payload), (nlohmann::json{{"a", 2}, {"b", 1}}));
    // The parsed value compares equal whatever the key order, but raw_json must be the payload
    // exactly as sent, with "b" still before "a".
    EXPECT_EQ(m->raw_json, R"({"b":1,"a":2})");

    // Names with quotes, bars, newlines and escapes come through whole.
    auto tricky = parse_message_text(token + R"(j"plugin:a|b \"x\"\n\\"[1])", token);
    ASSERT_TRUE(tricky) << tricky.message();
    EXPECT_EQ(tricky->command, "plugin:a|b \"x\"\n\\");

    // A NUL inside a name is part of it: "echo\0x" is not "echo".
    auto nul = parse_message_text(token + R"(j"echo\u0000x"{})", token);
    ASSERT_TRUE(nul) << nul.message();
    // The length is given because a string built from the literal alone would stop at the NUL and
    // hold only "echo".
    EXPECT_EQ(nul->command, std::string("echo\0x", 6));

    auto bytes = parse_message_text(token + R"(b"echo_bytes"AAF/")", token);
    ASSERT_TRUE(bytes) << bytes.message();
    EXPECT_EQ(std::get<kestrel::Bytes>(bytes->payload), (kestrel::Bytes{0, 1, 127}));
    auto empty = parse_message_text(token + R"(b"echo_bytes")", token);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::get<kestrel::Bytes>(empty->payload).empty());
}

// The error tells how far reading got. A wrong token in front of a readable name is refused with
// that name in the message, whereas text without a token gives no command name. Payload faults are
// reported last, once the name and kind are known.
TEST(MessageTextTest, RefusesWhatTheBridgeDidNotSend) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string other = "ffffffffffffffffffffffffffffffff";
    for (const auto& c : std::vector<Case>{
             {other + R"(j"echo"{})", "Command echo not allowed by ACL"},
             {R"(j"echo"{})", "invalid IPC message: no command name"},  // no token at all
             {"", "invalid IPC message: no command name"},
             {token + "j", "invalid IPC message: no command name"},
             {token + "jecho{}", "invalid IPC message: no command name"},
             {token + R"(j"echo{})", "invalid IPC message: no command name"},  // literal never closed
             {token + R"(j"\x"{})", "invalid IPC message: no command name"},   // not a JSON literal
             {token + R"(x"echo"{})", "invalid IPC message: unknown payload kind"},
             {token + R"(j"echo"{"a":)", "invalid args for command echo: not valid JSON"},
             {token + R"(j"echo")", "invalid args for command echo: not valid JSON"},
         }) {
        auto m = parse_message_text(c.text, token);
        ASSERT_FALSE(m) << c.text;
        EXPECT_EQ(m.message(), c.error) << c.text;
    }
}

TEST(MessageTextTest, AnswersCarryTheirKindAndValidText) {
    EXPECT_EQ(answer_text(true, R"({"a":"\u2028"})"), R"(1{"a":"\u2028"})");
    EXPECT_EQ(answer_text(false, "Command nope not found"), "0Command nope not found");
    EXPECT_EQ(answer_text(false, std::string("bad \xff byte")), "0bad \xef\xbf\xbd byte");
    EXPECT_EQ(answer_text(true, ""), "1");
    // A NUL is valid text and stays, while the byte ff becomes the three bytes of U+FFFD. The 4
    // bytes given thus turn into 6, and the leading 0 makes 7.
    EXPECT_EQ(answer_text(false, std::string("a\0b\xff", 4)), std::string("0a\0b\xef\xbf\xbd", 7));
}

}  // namespace
