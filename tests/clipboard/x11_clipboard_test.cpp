// The X11 clipboard reader against real owners: xclip, and an owner of our own that never answers.

#include "services/clipboard/x11_clipboard.hpp"
#include "xclip.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace talvoro::clipboard {
namespace {

using testing::xclip_output;
using testing::XclipOwner;

std::optional<ClipboardText> read_now(const ReadLimits& limits = {}) {
    auto clipboard = X11Clipboard::open();
    EXPECT_TRUE(clipboard.ok()) << (clipboard.ok() ? "" : clipboard.message());
    if (!clipboard) return std::nullopt;
    return clipboard.value()->read_text(limits);
}

// A text of `n` bytes that is not periodic in any short way, so a wrong piece order would show.
std::string long_text(std::size_t n) {
    std::string s(n, ' ');
    std::uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char('a' + (x >> 16) % 26);
    }
    return s;
}

// Owns CLIPBOARD from a connection that never reads its events, like a hung application.
class SilentOwner {
public:
    SilentOwner() {
        conn_ = xcb_connect(nullptr, nullptr);
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        xcb_window_t w = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        auto* atom = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, 9, "CLIPBOARD"), nullptr);
        xcb_set_selection_owner(conn_, w, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }
    ~SilentOwner() { xcb_disconnect(conn_); }

private:
    xcb_connection_t* conn_;
};

struct TextCase {
    const char* why;
    std::string given;
    std::string target;
    std::optional<std::string> read;  // none: no readable text
};

TEST(X11ClipboardTest, ReadsTextsAsUtf8) {
    const TextCase cases[] = {
        {"plain ASCII", "hello", "UTF8_STRING", "hello"},
        {"two-byte letter", "\xc3\xa9", "UTF8_STRING", "\xc3\xa9"},
        {"empty text is a text", "", "UTF8_STRING", ""},
        {"NUL is a character", std::string("a\0b", 3), "UTF8_STRING", std::string("a\0b", 3)},
        {"Latin-1 STRING is converted", "caf\xe9", "STRING", "caf\xc3\xa9"},
        {"bytes that are not UTF-8 are no text", "\xff\xfe", "UTF8_STRING", std::nullopt},
        {"an image is no text", "\x89PNG", "image/png", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        XclipOwner owner(c.given, c.target);
        auto text = read_now();
        ASSERT_EQ(text.has_value(), c.read.has_value());
        if (text) {
            EXPECT_EQ(text->utf8, *c.read);
            EXPECT_FALSE(text->truncated);
        }
    }
}

TEST(X11ClipboardTest, NoOwnerAndKilledOwnerGiveNoText) {
    {
        XclipOwner owner("gone soon");
        ASSERT_TRUE(read_now().has_value());
        owner.kill_now();
    }
    EXPECT_FALSE(read_now().has_value());
}

TEST(X11ClipboardTest, OwnerThatNeverAnswersTimesOut) {
    SilentOwner owner;
    ReadLimits limits;
    limits.reply_timeout = std::chrono::milliseconds(300);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_now(limits).has_value());
    // A hung owner costs a time-out, never a hang (the bound is loose: the machine may be busy).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}

TEST(X11ClipboardTest, LargeTextComesInPiecesAndWhole) {
    // xclip hands anything above about 1 MiB over incrementally.
    std::string big = long_text(5 * 1024 * 1024 + 3);
    XclipOwner owner(big);
    auto text = read_now();
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->truncated);
    EXPECT_EQ(text->utf8.size(), big.size());
    EXPECT_TRUE(text->utf8 == big);
}

TEST(X11ClipboardTest, ReadingStopsAtTheCap) {
    struct Case {
        const char* why;
        std::size_t size;
        std::size_t cap;
    };
    const Case cases[] = {
        {"one property", 300 * 1024, 100 * 1024 + 1},
        {"incremental transfer", 6 * 1024 * 1024, 2 * 1024 * 1024 + 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string big = long_text(c.size);
        XclipOwner owner(big);
        ReadLimits limits;
        limits.max_bytes = c.cap;
        auto text = read_now(limits);
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->truncated);
        ASSERT_EQ(text->utf8.size(), c.cap);
        EXPECT_TRUE(text->utf8 == big.substr(0, c.cap));
        // The owner was answered to the end and still serves the next reader.
        auto again = read_now();
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->utf8.size(), big.size());
    }
}

TEST(X11ClipboardTest, CutAtTheCapNeverSplitsACharacter) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "\xc3\xa9";  // 2000 bytes of two-byte letters
    XclipOwner owner(text);
    ReadLimits limits;
    limits.max_bytes = 1001;
    auto read = read_now(limits);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->truncated);
    EXPECT_EQ(read->utf8, text.substr(0, 1000));
}

TEST(X11ClipboardTest, ClearLeavesNoOwner) {
    XclipOwner owner("to be cleared");
    auto clipboard = X11Clipboard::open();
    ASSERT_TRUE(clipboard.ok());
    ASSERT_TRUE(clipboard.value()->clear().ok());
    EXPECT_FALSE(clipboard.value()->read_text().has_value());
    EXPECT_FALSE(xclip_output().ok);
}

TEST(X11ClipboardTest, OpenFailsWithoutDisplay) {
    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    setenv("DISPLAY", ":9999", 1);
    auto clipboard = X11Clipboard::open();
    setenv("DISPLAY", keep.c_str(), 1);
    ASSERT_FALSE(clipboard.ok());
    EXPECT_EQ(clipboard.message(), "cannot open the X display \":9999\"");
}

}  // namespace
}  // namespace talvoro::clipboard
