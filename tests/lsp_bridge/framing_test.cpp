// Content-Length framing: the writer, the reader's exact outcomes and texts (whatever the read sizes), the
// preview and the quoted form of the log lines.

#include "lsp/protocol.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace talvoro::lsp {
namespace {

using Kind = ReadOutcome::Kind;

// What a reader gave, as a plain value, so that whole vectors of outcomes can be compared with ==.
// The text is empty for Eof in the expected values.
struct Outcome {
    Kind kind;
    std::string text;
    bool operator==(const Outcome&) const = default;
};

// Lets a failed comparison print the outcomes. The text is quoted because it may hold line ends or
// bytes that are not UTF-8.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    const char* k = o.kind == Kind::Message ? "Message" : o.kind == Kind::Eof ? "Eof" : "Error";
    return os << k << "(" << quote_text(o.text) << ")";
}

Outcome msg(std::string t) { return {Kind::Message, std::move(t)}; }
Outcome eof() { return {Kind::Eof, {}}; }
Outcome error(std::string t) { return {Kind::Error, std::move(t)}; }

// Feeds `input` in pieces of the given sizes (cycled), then the end of the stream; collects every outcome up
// to the first end or error.
std::vector<Outcome> read_all(const std::string& input, const std::vector<std::size_t>& pieces,
                              std::vector<std::string>* log = nullptr) {
    FrameReader reader(
        "x", log ? FrameReader::LogSink([log](const std::string& l) { log->push_back(l); }) : FrameReader::LogSink());
    std::vector<Outcome> out;
    std::size_t at = 0, piece = 0;
    // Ends at the first Eof or Error from next(). For input that is not empty, the sizes must not
    // be missing or all zero: the first would divide by zero and the second would never move on.
    for (;;) {
        // One feed can complete several frames, so next() is called until it has nothing more to
        // give before more bytes go in.
        while (auto r = reader.next()) {
            out.push_back({r->kind, r->text});
            if (r->kind != Kind::Message) return out;
        }
        if (at < input.size()) {
            // For 10 bytes and sizes {4} the pieces are 4, 4 and 2.
            std::size_t n = std::min(pieces[piece++ % pieces.size()], input.size() - at);
            reader.feed(std::string_view(input).substr(at, n));
            at += n;
        } else {
            reader.feed_eof();
        }
    }
}

// The round brackets matter: with braces the two values would be taken as a list of characters.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

struct Case {
    const char* why;
    std::string input;
    std::vector<Outcome> expected;
};

// Runs each input whole, byte by byte and in mixed pieces, since the outcome must not depend on
// where a read ends. The end of the stream inside a header block counts as Eof, but inside a body
// it is an error, because a message was announced and is incomplete.
TEST(FrameReaderTest, GivesTheSameOutcomesWhateverTheReadSizes) {
    // The first length line wins, and an empty line before it is skipped. 2^64 does not fit the
    // number type, while 2^64 - 1 fits and fails against the cap of 2^26; that input has no empty
    // line, so the error comes at the length line itself. In UTF-8 errors the index counts the
    // good bytes before the bad ones: a e2 82 z fails at index 1 with 2 bytes, as z cannot follow
    // e2 82. The line that never ends shows that the header limit covers bytes still waiting for a
    // line feed.
    const std::vector<Case> cases = {
        {"empty stream", "", {eof()}},
        {"length 0 gives an empty text", "Content-Length: 0\r\n\r\n", {msg(""), eof()}},
        {"two frames back to back",
         "Content-Length: 1\r\n\r\naContent-Length: 1\r\n\r\nb",
         {msg("a"), msg("b"), eof()}},
        {"one leading plus", "Content-Length: +5\r\n\r\nhello", {msg("hello"), eof()}},
        {"spaces around the value", "Content-Length:    5   \r\n\r\nhello", {msg("hello"), eof()}},
        {"Unicode white space around the value", "Content-Length: \u00a05\u3000\r\n\r\nhello", {msg("hello"), eof()}},
        {"bare line feeds", "Content-Length: 5\n\nhello", {msg("hello"), eof()}},
        {"the prefix repeated", "Content-Length: Content-Length: 4\r\n\r\nabcd", {msg("abcd"), eof()}},
        {"other case, no space and an early empty line are ignored",
         "content-length: 9\r\nContent-Length:9\r\n\r\nContent-Length: 3\r\n\r\nabc",
         {msg("abc"), eof()}},
        {"other headers before and after",
         "Content-Type: a\r\nContent-Length: 2\r\nContent-Type: b\r\n\r\nok",
         {msg("ok"), eof()}},
        {"a second length line changes nothing",
         "Content-Length: 5\r\nContent-Length: 9\r\n\r\nhello",
         {msg("hello"), eof()}},
        {"length counts bytes", "Content-Length: 2\r\n\r\n\xc3\xa9", {msg("\xc3\xa9"), eof()}},
        {"digits then letters",
         "Content-Length: 12abc\r\n\r\n",
         {error("Invalid Content-Length: invalid digit found in string")}},
        {"a minus sign",
         "Content-Length: -1\r\n\r\n",
         {error("Invalid Content-Length: invalid digit found in string")}},
        {"a lone plus", "Content-Length: +\r\n\r\n", {error("Invalid Content-Length: invalid digit found in string")}},
        {"nothing after the prefix",
         "Content-Length: \r\n\r\n",
         {error("Invalid Content-Length: cannot parse integer from empty string")}},
        {"2^64",
         "Content-Length: 18446744073709551616\r\n\r\n",
         {error("Invalid Content-Length: number too large to fit in target type")}},
        {"2^64 - 1 is a number, but far past the cap",
         "Content-Length: 18446744073709551615\r\n",
         {error("Content-Length 18446744073709551615 exceeds the limit of 67108864 bytes")}},
        {"2^40",
         "Content-Length: 1099511627776\r\n\r\n",
         {error("Content-Length 1099511627776 exceeds the limit of 67108864 bytes")}},
        {"the cap itself is allowed; the body then ends early",
         "Content-Length: 67108864\r\n\r\nabc",
         {error("early eof")}},
        {"end of stream inside the body", "Content-Length: 12\r\n\r\n0123456789", {error("early eof")}},
        {"end of stream after the length line", "Content-Length: 5\r\n", {eof()}},
        {"end of stream inside a header line", "Content-Len", {eof()}},
        {"a message, then end of stream in the next header block",
         "Content-Length: 1\r\n\r\nzContent-Length: 1\r\n",
         {msg("z"), eof()}},
        {"body not UTF-8",
         "Content-Length: 2\r\n\r\n\xff\xfe",
         {error("Invalid UTF-8 in LSP response: invalid utf-8 sequence of 1 bytes from index 0")}},
        {"body with a bad second byte",
         "Content-Length: 4\r\n\r\nab\xe2\x28",
         {error("Invalid UTF-8 in LSP response: invalid utf-8 sequence of 1 bytes from index 2")}},
        {"body with a bad third byte",
         "Content-Length: 4\r\n\r\na\xe2\x82z",
         {error("Invalid UTF-8 in LSP response: invalid utf-8 sequence of 2 bytes from index 1")}},
        {"body cut inside a character",
         "Content-Length: 3\r\n\r\na\xe2\x82",
         {error("Invalid UTF-8 in LSP response: incomplete utf-8 byte sequence from index 1")}},
        {"surrogate code point",
         "Content-Length: 3\r\n\r\n\xed\xa0\x80",
         {error("Invalid UTF-8 in LSP response: invalid utf-8 sequence of 1 bytes from index 0")}},
        {"header line not UTF-8",
         "X-Junk: \xff\r\nContent-Length: 1\r\n\r\na",
         {error("stream did not contain valid UTF-8")}},
        {"a long header line", "X-Long: " + repeat('h', 100000) + "\r\nContent-Length: 1\r\n\r\nq", {msg("q"), eof()}},
        {"a header line past 1 MiB",
         "X-Long: " + repeat('h', 1 << 20) + "\r\n",
         {error("Header line longer than 1048576 bytes")}},
        {"a header line past 1 MiB that never ends",
         repeat('h', (1 << 20) + 1),
         {error("Header line longer than 1048576 bytes")}},
        {"a body of 1 MiB",
         "Content-Length: 1048576\r\n\r\n" + repeat('b', 1 << 20),
         {msg(repeat('b', 1 << 20)), eof()}},
    };
    // A fixed seed, so the same sizes come back on the next run when a case fails.
    std::mt19937 rng(15);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Larger than the input, so min() in read_all hands it over in one feed.
        EXPECT_EQ(read_all(c.input, {c.input.size() + 1}), c.expected) << "whole";
        EXPECT_EQ(read_all(c.input, {1}), c.expected) << "byte by byte";
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 16; ++i) sizes.push_back(1 + rng() % 8192);
        EXPECT_EQ(read_all(c.input, sizes), c.expected) << "random pieces";
    }
}

// The length line is the last header line to be logged: Content-Type: c comes after it and has no
// entry. Header lines are logged in quoted form, line end included, while the preview of the body
// is plain.
TEST(FrameReaderTest, LogsHeaderLinesBeforeTheLengthOnlyAndThePreview) {
    std::vector<std::string> log;
    read_all("Content-Type: a\tb\r\nContent-Length: 2\r\nContent-Type: c\r\n\r\nok", {4096}, &log);
    const std::vector<std::string> expected = {
        "[WebSocket LSP Proxy] x header line: \"Content-Type: a\\tb\\r\\n\"",
        "[WebSocket LSP Proxy] x header line: \"Content-Length: 2\\r\\n\"",
        "[WebSocket LSP Proxy] Received from x: ok",
        "[WebSocket LSP Proxy] EOF while reading headers for x",
    };
    EXPECT_EQ(log, expected);
}

TEST(FrameReaderTest, RefusesAHugeLengthWithoutHoldingAnything) {
    FrameReader reader("x");
    // The 4096 bytes after the header arrive in the same feed, so a reader that kept them for the
    // body would still have them buffered after the error.
    reader.feed("Content-Length: 1099511627776\r\n\r\n" + repeat('a', 4096));
    auto r = reader.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::Error);
    EXPECT_EQ(reader.buffered(), 0u);
    reader.feed("more");
    EXPECT_EQ(reader.buffered(), 0u) << "nothing is kept after an error";
    // next() gives the same error again, so a loop over it has to stop at the first outcome that
    // is not a Message.
    EXPECT_EQ(reader.next()->text, r->text) << "the error stays";
}

TEST(FrameMessageTest, CountsBytesAndKeepsTheBody) {
    EXPECT_EQ(frame_message("\xc3\xa9"), "Content-Length: 2\r\n\r\n\xc3\xa9");
    EXPECT_EQ(frame_message(""), "Content-Length: 0\r\n\r\n");
    const std::string initialized = R"({"jsonrpc":"2.0","method":"initialized","params":{}})";
    EXPECT_EQ(frame_message(initialized), "Content-Length: 52\r\n\r\n" + initialized);
    // What the writer frames, the reader gives back unchanged.
    const std::string body = "{\"text\":\"h\xc3\xa9llo \xf0\x9f\x98\x80\"}";
    // Pieces of 3 bytes are bound to cut the 4-byte character. The first frame is 44 bytes long,
    // so one piece holds its last 2 bytes and the first byte of the next frame.
    EXPECT_EQ(read_all(frame_message(body) + frame_message(initialized), {3}),
              (std::vector<Outcome>{msg(body), msg(initialized), eof()}));
}

// The preview is at most 103 bytes: up to 100 of the text and three dots. A text of exactly 100
// bytes is left whole, without dots.
TEST(MessagePreviewTest, CutsAt100BytesOnACharacterBoundary) {
    EXPECT_EQ(message_preview(repeat('a', 100)), repeat('a', 100));
    EXPECT_EQ(message_preview(repeat('a', 101)), repeat('a', 100) + "...");
    // é takes bytes 99 and 100: it is left out whole.
    EXPECT_EQ(message_preview(repeat('a', 99) + "\xc3\xa9" + "z"), repeat('a', 99) + "...");
    // A 4-byte character ending exactly at byte 100 stays.
    EXPECT_EQ(message_preview(repeat('a', 96) + "\xf0\x9f\x98\x80" + "z"), repeat('a', 96) + "\xf0\x9f\x98\x80...");
}

TEST(QuoteTextTest, EscapesWhatALogLineCannotShow) {
    EXPECT_EQ(quote_text("Content-Length: 5\r\n"), "\"Content-Length: 5\\r\\n\"");
    EXPECT_EQ(quote_text("a\tb\"c\\d"), "\"a\\tb\\\"c\\\\d\"");
    // The zero byte is added as a separate string, because one built from a plain literal would
    // stop at it.
    EXPECT_EQ(quote_text(std::string("\x01\x7f", 2) + std::string(1, '\0')), "\"\\u{1}\\u{7f}\\u{0}\"");
    EXPECT_EQ(quote_text("zero\xe2\x80\x8bwidth"), "\"zero\\u{200b}width\"");
    EXPECT_EQ(quote_text("caf\xc3\xa9 \xe6\x97\xa5"), "\"caf\xc3\xa9 \xe6\x97\xa5\"");
    EXPECT_EQ(quote_text("bad\xff"), "\"bad\\x{ff}\"");
    EXPECT_EQ(quote_list({"--stdio"}), "[\"--stdio\"]");
    // Quoting the items shows that /tmp/a b is one argument.
    EXPECT_EQ(quote_list({"-data", "/tmp/a b"}), "[\"-data\", \"/tmp/a b\"]");
    EXPECT_EQ(quote_list({}), "[]");
}

// Other tests expect these texts inside spawn and write failures: 2 when the program does not
// exist, 32 when the reading end of the pipe is closed.
TEST(OsErrorTextTest, NamesTheErrorAndItsNumber) {
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(32), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace talvoro::lsp
