// libFuzzer target for the frame reader. The first byte chooses how the rest is cut into reads; the outcomes
// must be the same as for one whole read, every message must be valid UTF-8, and no length past the cap may
// lead to an allocation (ASan's allocation limit turns one into a crash).

#include "lsp/protocol.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using talvoro::lsp::FrameReader;
using talvoro::lsp::ReadOutcome;

namespace {

struct Seen {
    ReadOutcome::Kind kind;
    std::string text;
    bool operator==(const Seen&) const = default;
};

template <class NextSize>
std::vector<Seen> read_all(std::string_view input, NextSize next_size) {
    FrameReader reader("fuzz");
    std::vector<Seen> out;
    std::size_t at = 0;
    for (;;) {
        while (auto r = reader.next()) {
            out.push_back({r->kind, r->text});
            if (r->kind != ReadOutcome::Kind::Message) return out;
        }
        if (at < input.size()) {
            std::size_t n = std::min(next_size(), input.size() - at);
            reader.feed(input.substr(at, n));
            at += n;
        } else {
            reader.feed_eof();
        }
    }
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned seed = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto whole = read_all(input, [&] { return input.size() + 1; });
    unsigned state = seed * 2654435761u + 1;
    const auto split = read_all(input, [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<std::size_t>(1 + (state >> 16) % (seed % 2 ? 7 : 4099));
    });
    check(whole == split);

    for (const auto& s : whole) {
        check(!s.text.empty() || s.kind != ReadOutcome::Kind::Error);
        if (s.kind != ReadOutcome::Kind::Message) continue;
        check(!talvoro::lsp::find_utf8_error(s.text));
        const std::string preview = talvoro::lsp::message_preview(s.text);
        check(preview.size() <= 103 && !talvoro::lsp::find_utf8_error(preview));
        // What the writer frames, the reader gives back.
        auto again = read_all(talvoro::lsp::frame_message(s.text), [] { return std::size_t(4096); });
        check(again.size() == 2 && again[0].text == s.text && again[1].kind == ReadOutcome::Kind::Eof);
    }

    // The log forms take any bytes.
    check(!talvoro::lsp::find_utf8_error(talvoro::lsp::quote_text(input)));
    auto parsed = talvoro::lsp::parse_content_length(input);
    check(parsed.value.has_value() != !parsed.error.empty());
    return 0;
}
