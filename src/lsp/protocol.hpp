#pragma once
// Content-Length framing of JSON-RPC messages on a language server's standard streams, and the text forms the
// proxy's log lines use. The reader is free of I/O: bytes go in as they arrive, whole frames come out, so the
// same code serves the pipe reader, the tests and the fuzzer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro::lsp {

// A server that announces more than this is cut off before anything is allocated for the body.
inline constexpr std::uint64_t kMaxContentLength = 64ull * 1024 * 1024;
// Nor may a header line grow without end.
inline constexpr std::size_t kMaxHeaderLine = 1024 * 1024;

// "Content-Length: " + the body's length in bytes + "\r\n\r\n" + the body, unchanged.
std::string frame_message(std::string_view body);

// The first 100 bytes and "..." when the text is longer, else the whole text. A multi-byte character that
// straddles byte 100 is left out whole, so the preview stays valid UTF-8.
std::string message_preview(std::string_view text);

// The text between double quotes; tab, CR and LF as \t \r \n, quote and backslash escaped, other
// non-printable characters as \u{hex}. Bytes that are not UTF-8 are written as \x{hex}.
std::string quote_text(std::string_view text);
// ["a", "b"]: each element quoted, separated by ", ".
std::string quote_list(const std::vector<std::string>& items);

// `text` without Unicode white space at either end. `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The operating system's message for `err` and " (os error N)".
std::string os_error_text(int err);

// Where UTF-8 decoding first fails: the valid prefix's length and, when the text does not simply end too
// early, the length of the bad sequence (1 to 3).
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len;
    std::string message() const;  // "invalid utf-8 sequence of N bytes from index I" / "incomplete ... from index I"
};
std::optional<Utf8Error> find_utf8_error(std::string_view bytes);

// The value of a Content-Length header: an unsigned 64-bit decimal with one optional leading '+'; errors
// "cannot parse integer from empty string", "invalid digit found in string", "number too large to fit in
// target type".
struct ParsedLength {
    std::optional<std::uint64_t> value;
    std::string error;
};
ParsedLength parse_content_length(std::string_view digits);

struct ReadOutcome {
    enum class Kind { Message, Eof, Error };
    Kind kind = Kind::Eof;
    std::string text;  // the message, or the error's text

    static ReadOutcome message(std::string t) { return {Kind::Message, std::move(t)}; }
    static ReadOutcome eof() { return {Kind::Eof, {}}; }
    static ReadOutcome error(std::string t) { return {Kind::Error, std::move(t)}; }
};

// Reads frames out of a byte stream fed in pieces of any size. After an error or the end of the stream no
// further frame is looked for.
class FrameReader {
public:
    // Where the reader's log lines go (one whole line each); none keeps it silent.
    using LogSink = std::function<void(const std::string&)>;
    // `language` names the server in the log lines.
    explicit FrameReader(std::string language, LogSink log = {});

    // Bytes as they came off the stream.
    void feed(std::string_view bytes);
    // The stream has ended; nothing more will be fed.
    void feed_eof();

    // The next outcome, or none while more bytes are needed. Once an Eof or Error has been given it is given
    // again on every call.
    std::optional<ReadOutcome> next();

    // Bytes fed but not yet consumed (tests).
    std::size_t buffered() const { return buffer_.size() - pos_; }

private:
    enum class Stage { Headers, AfterLength, Body, Done };

    // The next whole line (with its line end), or the rest of the stream at its end; none while more bytes
    // are needed. Sets done_ with an error when the line is not UTF-8.
    std::optional<std::string_view> take_line();
    void compact();
    ReadOutcome finish(ReadOutcome outcome);
    void log(const std::string& line) const;

    std::string language_;
    LogSink log_;
    std::string buffer_;
    std::size_t pos_ = 0;   // start of the unconsumed bytes
    std::size_t scan_ = 0;  // where the search for the next line feed goes on
    bool eof_ = false;
    Stage stage_ = Stage::Headers;
    std::uint64_t length_ = 0;
    std::string body_;
    std::optional<ReadOutcome> done_;
};

}  // namespace talvoro::lsp
