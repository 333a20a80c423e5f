#include "lsp/protocol.hpp"

#include <fmt/format.h>

#include <cstring>

namespace talvoro::lsp {

namespace {

constexpr std::string_view kLengthPrefix = "Content-Length: ";
constexpr std::size_t kPreviewBytes = 100;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the code point at `at` of valid UTF-8; returns it and moves `at` past it.
char32_t decode_at(std::string_view s, std::size_t& at) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(at);
    if (c < 0x80) {
        at += 1;
        return c;
    }
    if (c < 0xE0) {
        char32_t cp = (char32_t(c & 0x1F) << 6) | (b(at + 1) & 0x3F);
        at += 2;
        return cp;
    }
    if (c < 0xF0) {
        char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(at + 1) & 0x3F) << 6) | (b(at + 2) & 0x3F);
        at += 3;
        return cp;
    }
    char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(b(at + 1) & 0x3F) << 12) | (char32_t(b(at + 2) & 0x3F) << 6) |
                  (b(at + 3) & 0x3F);
    at += 4;
    return cp;
}

// The start of the code point that ends just before `end` in valid UTF-8.
std::size_t previous_start(std::string_view s, std::size_t end) {
    std::size_t at = end - 1;
    while (at > 0 && is_continuation(static_cast<unsigned char>(s[at]))) --at;
    return at;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Control characters and the invisible format and separator characters.
bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (c == 0xAD || c == 0x61C || c == 0x180E || c == 0xFEFF) return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return false;
    if (c >= 0xFFF9 && c <= 0xFFFB) return false;
    return true;
}

}  // namespace

std::string frame_message(std::string_view body) {
    std::string frame = fmt::format("Content-Length: {}\r\n\r\n", body.size());
    frame.append(body);
    return frame;
}

std::string message_preview(std::string_view text) {
    if (text.size() <= kPreviewBytes) return std::string(text);
    std::size_t cut = kPreviewBytes;
    // Back to the start of the character that byte 100 belongs to.
    while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
    std::string out(text.substr(0, cut));
    out += "...";
    return out;
}

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        auto bad = find_utf8_error(text.substr(at, std::min<std::size_t>(4, text.size() - at)));
        if (bad && bad->valid_up_to == 0) {
            out += fmt::format("\\x{{{:x}}}", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        char32_t c = decode_at(text, at);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (is_printable(c)) {
                    out.append(text.substr(start, at - start));
                } else {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                }
        }
    }
    out += '"';
    return out;
}

std::string quote_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quote_text(items[i]);
    }
    out += ']';
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_white_space(decode_at(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = previous_start(text, end);
        std::size_t probe = start;
        if (!is_white_space(decode_at(text, probe))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string os_error_text(int err) {
    char buf[256];
    // The GNU strerror_r returns the message, which need not be in buf.
    const char* msg = strerror_r(err, buf, sizeof buf);
    return fmt::format("{} (os error {})", msg, err);
}

std::string Utf8Error::message() const {
    if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    const std::size_t n = bytes.size();
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char first = b(i);
        if (first < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        auto fail = [&](std::optional<std::size_t> len) { return Utf8Error{start, len}; };
        // Each further byte must exist (else the sequence is incomplete) and lie in its range (else the bad
        // sequence ends before it).
        auto next_in = [&](std::size_t k, unsigned char lo, unsigned char hi) -> std::optional<Utf8Error> {
            if (start + k >= n) return fail(std::nullopt);
            const unsigned char c = b(start + k);
            if (c < lo || c > hi) return fail(k);
            return std::nullopt;
        };
        std::size_t width;
        unsigned char lo = 0x80, hi = 0xBF;
        if (first >= 0xC2 && first <= 0xDF) {
            width = 2;
        } else if (first >= 0xE0 && first <= 0xEF) {
            width = 3;
            if (first == 0xE0) lo = 0xA0;
            if (first == 0xED) hi = 0x9F;
        } else if (first >= 0xF0 && first <= 0xF4) {
            width = 4;
            if (first == 0xF0) lo = 0x90;
            if (first == 0xF4) hi = 0x8F;
        } else {
            return fail(1);
        }
        if (auto e = next_in(1, lo, hi)) return e;
        for (std::size_t k = 2; k < width; ++k) {
            if (auto e = next_in(k, 0x80, 0xBF)) return e;
        }
        i = start + width;
    }
    return std::nullopt;
}

ParsedLength parse_content_length(std::string_view digits) {
    if (digits.empty()) return {std::nullopt, "cannot parse integer from empty string"};
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty()) return {std::nullopt, "invalid digit found in string"};
    }
    std::uint64_t value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return {std::nullopt, "invalid digit found in string"};
        const std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
        if (value > (UINT64_MAX - d) / 10) return {std::nullopt, "number too large to fit in target type"};
        value = value * 10 + d;
    }
    return {value, {}};
}

FrameReader::FrameReader(std::string language, LogSink log) : language_(std::move(language)), log_(std::move(log)) {}

void FrameReader::feed(std::string_view bytes) {
    if (done_) return;
    if (stage_ == Stage::Body) {
        // Body bytes go straight to the body; only what is left over waits in the buffer.
        std::size_t want = static_cast<std::size_t>(length_) - body_.size();
        std::size_t take = std::min(want, bytes.size());
        if (pos_ == buffer_.size()) {
            body_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
        }
    }
    compact();
    buffer_.append(bytes);
}

void FrameReader::feed_eof() { eof_ = true; }

void FrameReader::compact() {
    if (pos_ == 0) return;
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        scan_ = 0;
        pos_ = 0;
        return;
    }
    if (pos_ < 64 * 1024 && pos_ * 2 < buffer_.size()) return;
    buffer_.erase(0, pos_);
    scan_ -= std::min(scan_, pos_);
    pos_ = 0;
}

void FrameReader::log(const std::string& line) const {
    if (log_) log_(line);
}

ReadOutcome FrameReader::finish(ReadOutcome outcome) {
    stage_ = Stage::Done;
    done_ = outcome;
    buffer_.clear();
    buffer_.shrink_to_fit();
    body_.clear();
    body_.shrink_to_fit();
    pos_ = scan_ = 0;
    return outcome;
}

std::optional<std::string_view> FrameReader::take_line() {
    const std::size_t from = std::max(scan_, pos_);
    const std::size_t lf = buffer_.find('\n', from);
    std::size_t end;
    if (lf != std::string::npos) {
        end = lf + 1;
    } else if (eof_) {
        end = buffer_.size();
    } else {
        scan_ = buffer_.size();
        if (buffer_.size() - pos_ > kMaxHeaderLine)
            finish(ReadOutcome::error(fmt::format("Header line longer than {} bytes", kMaxHeaderLine)));
        return std::nullopt;
    }
    // The line feed does not count, so a line is cut off at the same length however it arrives.
    if (end - pos_ - (lf != std::string::npos ? 1 : 0) > kMaxHeaderLine) {
        finish(ReadOutcome::error(fmt::format("Header line longer than {} bytes", kMaxHeaderLine)));
        return std::nullopt;
    }
    std::string_view line(buffer_.data() + pos_, end - pos_);
    pos_ = end;
    scan_ = end;
    if (find_utf8_error(line)) {
        finish(ReadOutcome::error("stream did not contain valid UTF-8"));
        return std::nullopt;
    }
    return line;
}

std::optional<ReadOutcome> FrameReader::next() {
    if (done_) return done_;
    for (;;) {
        switch (stage_) {
            case Stage::Headers: {
                auto line = take_line();
                if (done_) return done_;
                if (!line) return std::nullopt;
                if (line->empty()) {
                    log(fmt::format("[WebSocket LSP Proxy] EOF while reading headers for {}", language_));
                    return finish(ReadOutcome::eof());
                }
                log(fmt::format("[WebSocket LSP Proxy] {} header line: {}", language_, quote_text(*line)));
                if (line->size() < kLengthPrefix.size() || line->substr(0, kLengthPrefix.size()) != kLengthPrefix)
                    continue;
                std::string_view rest = *line;
                while (rest.substr(0, kLengthPrefix.size()) == kLengthPrefix) rest.remove_prefix(kLengthPrefix.size());
                auto parsed = parse_content_length(trim_white_space(rest));
                if (!parsed.value) return finish(ReadOutcome::error("Invalid Content-Length: " + parsed.error));
                if (*parsed.value > kMaxContentLength) {
                    return finish(ReadOutcome::error(fmt::format("Content-Length {} exceeds the limit of {} bytes",
                                                                 *parsed.value, kMaxContentLength)));
                }
                length_ = *parsed.value;
                stage_ = Stage::AfterLength;
                continue;
            }
            case Stage::AfterLength: {
                auto line = take_line();
                if (done_) return done_;
                if (!line) return std::nullopt;
                if (line->empty()) {
                    log(fmt::format("[WebSocket LSP Proxy] EOF while reading headers for {}", language_));
                    return finish(ReadOutcome::eof());
                }
                if (*line != "\r\n" && *line != "\n") continue;
                stage_ = Stage::Body;
                body_.clear();
                body_.reserve(static_cast<std::size_t>(length_));
                continue;
            }
            case Stage::Body: {
                const std::size_t want = static_cast<std::size_t>(length_) - body_.size();
                const std::size_t take = std::min(want, buffer_.size() - pos_);
                body_.append(buffer_, pos_, take);
                pos_ += take;
                scan_ = std::max(scan_, pos_);
                if (body_.size() < length_) {
                    if (eof_) return finish(ReadOutcome::error("early eof"));
                    compact();
                    return std::nullopt;
                }
                std::string text = std::move(body_);
                body_ = std::string();
                stage_ = Stage::Headers;
                compact();
                if (auto bad = find_utf8_error(text))
                    return finish(ReadOutcome::error("Invalid UTF-8 in LSP response: " + bad->message()));
                log(fmt::format("[WebSocket LSP Proxy] Received from {}: {}", language_, message_preview(text)));
                return ReadOutcome::message(std::move(text));
            }
            case Stage::Done: return done_;
        }
    }
}

}  // namespace talvoro::lsp
