// The text library: one table of byte strings for validation, the valid prefix and lossy repair; one for the
// lower-casing rules.
#include "lib/text.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace talvoro;
using namespace std::string_literals;

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

TEST(TextTest, ValidationPrefixAndRepair) {
    struct {
        const char* why;
        std::string in;
        std::size_t prefix;  // the valid prefix; in.size() when valid
        std::string lossy;
    } cases[] = {
        {"empty", "", 0, ""},
        {"ASCII", "obs", 3, "obs"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA5", 9,
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA5"},
        {"NUL is a character", "a\0b"s, 3, "a\0b"s},
        {"only NUL bytes", "\0\0"s, 2, "\0\0"s},
        {"the last code point", "\xF4\x8F\xBF\xBF", 4, "\xF4\x8F\xBF\xBF"},
        {"noncharacters are well-formed", "\xEF\xBF\xBE\xEF\xBF\xBF", 6, "\xEF\xBF\xBE\xEF\xBF\xBF"},
        {"a stray continuation byte", "a\x80z", 1, "a" + R + "z"},
        {"bytes that begin nothing", "\xFE\xFF", 0, R + R},
        {"F5 would be above U+10FFFF", "\xF5\x80\x80\x80", 0, R + R + R + R},
        {"above U+10FFFF after F4", "\xF4\x90\x80\x80", 0, R + R + R + R},
        {"overlong slash (C0 AF): each byte", "\xC0\xAF", 0, R + R},
        {"overlong NUL (C0 80)", "\xC0\x80", 0, R + R},
        {"overlong three bytes (E0 80 AF)", "\xE0\x80\xAF", 0, R + R + R},
        {"overlong four bytes (F0 80 80 AF)", "\xF0\x80\x80\xAF", 0, R + R + R + R},
        {"high surrogate", "x\xED\xA0\x80", 1, "x" + R + R + R},
        {"low surrogate", "\xED\xBF\xBF", 0, R + R + R},
        {"the last code point before the surrogates", "\xED\x9F\xBF", 3, "\xED\x9F\xBF"},
        {"truncated at the end: one replacement", "abc\xE2\x82", 3, "abc" + R},
        {"truncated four-byte sequence", "\xF0\x9F\x8E", 0, R},
        {"a lead byte alone at the end", "ok\xC3", 2, "ok" + R},
        {"truncated in the middle, text goes on", "\xE2\x82z\xC3\xA9", 0, R + "z\xC3\xA9"},
        {"truncated before a NUL", "\xE2\x82\0"s, 0, R + "\0"s},
        {"a valid sequence after a broken one", "\xC3\xC3\xA9", 0, R + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(text::valid_utf8_prefix(c.in), c.prefix);
        EXPECT_EQ(text::is_valid_utf8(c.in), c.prefix == c.in.size());
        EXPECT_EQ(text::utf8_lossy(c.in), c.lossy);
        EXPECT_TRUE(text::is_valid_utf8(text::utf8_lossy(c.in)));
    }
}

TEST(TextTest, LowerCasing) {
    struct {
        const char* why;
        std::string in, ascii, unicode;
    } cases[] = {
        {"ASCII", "DisCord-2.0", "discord-2.0", "discord-2.0"},
        {"accented capital", "\u00C9DITEUR", "\u00C9diteur", "\u00E9diteur"},
        {"the Kelvin sign lower-cases to an ASCII k", "S\u212AYPE", "s\u212Aype", "skype"},
        {"a word-final capital sigma", "\u039F\u0394\u039F\u03A3", "\u039F\u0394\u039F\u03A3",
         "\u03BF\u03B4\u03BF\u03C2"},
        {"dotted capital I keeps its dot, in every locale", "\u0130", "\u0130", "i\u0307"},
        {"capital I is i, not the dotless one", "ICQ", "icq", "icq"},
        {"not UTF-8: ASCII letters only",
         "bad\xFF"
         "NAME",
         "bad\xFF"
         "name",
         "bad\xFF"
         "name"},
        {"NUL kept", "A\0B"s, "a\0b"s, "a\0b"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(text::ascii_lower(c.in), c.ascii);
        EXPECT_EQ(text::utf8_to_lower(c.in), c.unicode);
    }

    EXPECT_TRUE(text::ascii_iequals("Content-Type", "content-TYPE"));
    EXPECT_FALSE(text::ascii_iequals("Content-Type", "Content-Typ"));
    EXPECT_FALSE(text::ascii_iequals("\u00C9", "\u00E9"));  // only ASCII letters fold
    EXPECT_TRUE(text::ascii_istarts_with("LOCATION: /x", "location:"));
    EXPECT_FALSE(text::ascii_istarts_with("Loc", "location:"));
}
