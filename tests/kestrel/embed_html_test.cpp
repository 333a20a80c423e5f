/*
 * Checks two functions that ready an HTML page for a content security policy: csp_hash, which
 * turns a script's text into a policy hash, and prepare_page, which returns the page and the
 * hashes of its inline scripts. The first test pins csp_hash to fixed values. The table test then
 * uses csp_hash itself to build the expected hashes, so a fault in hashing shows up in the first
 * test and a fault in finding scripts in the second. The last test covers a page that must come
 * back unchanged.
 */
#include "embed_html.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kestrel::embed::csp_hash;
using kestrel::embed::prepare_page;

// The leading blank is part of the text, since it is put straight after the tag name or the last
// attribute: "<style" becomes "<style nonce=...".
const std::string style_nonce = R"( nonce="__KESTREL_STYLE_NONCE__")";
const std::string script_nonce = R"( nonce="__KESTREL_SCRIPT_NONCE__")";

TEST(CspHashTest, IsTheBase64OfTheSha256InQuotes) {
    EXPECT_EQ(csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(csp_hash("window.a = 1;"), "'sha256-ShPZs6SyOIfeOg7tsGkUC0BIIQiM/4HlSLumBwNEK6k='");
    // The length is fixed whatever the input: a quote, the 7 characters of "sha256-", 44 of base64
    // for 32 bytes, and the closing quote make 53.
    EXPECT_EQ(csp_hash("x").size(), 53u);
}

struct PageCase {
    const char* why;
    std::string in;
    std::string out;                   // the page after preparation
    std::vector<std::string> scripts;  // the inline texts whose hashes it lists
};

// Each row checks the output page and the hash list together. An inline script shows up only in
// the list, while a style element or a script from an https address changes only the page.
TEST(PreparePageTest, PlacesNoncesAndHashesInlineScripts) {
    const PageCase cases[] = {
        {"a style element gets the style placeholder",
         "<style>p{}</style>",
         "<style" + style_nonce + ">p{}</style>",
         {}},
        {"tag names ignore case",
         "<STYLE media=all>p{}</STYLE>",
         "<STYLE media=all" + style_nonce + ">p{}</STYLE>",
         {}},
        {"a self-closed start tag keeps its slash last", "<style/>", "<style" + style_nonce + "/>", {}},
        {"an element with its own nonce is left alone",
         "<style nonce=\"fixed\">p{}</style>",
         "<style nonce=\"fixed\">p{}</style>",
         {}},
        {"a script from an https address gets the script placeholder",
         "<script src=\"https://cdn.example/a.js\"></script>",
         "<script src=\"https://cdn.example/a.js\"" + script_nonce + "></script>",
         {}},
        {"a script of the app's own is neither marked nor hashed",
         "<script type=module src=\"/main.js\"></script>",
         "<script type=module src=\"/main.js\"></script>",
         {}},
        {"an inline script is hashed as written",
         "<script>window.a = 1;</script>",
         "<script>window.a = 1;</script>",
         {"window.a = 1;"}},
        {"an empty inline script is not", "<script></script>", "<script></script>", {}},
        {"browsers hash the text with CR LF and CR made LF",
         "<script>a\r\nb\rc</script>",
         "<script>a\r\nb\rc</script>",
         {"a\nb\nc"}},
        {"the script ends only at its own end tag",
         "<script>if (a<b) s = '<style>';</SCRIPT >",
         "<script>if (a<b) s = '<style>';</SCRIPT >",
         {"if (a<b) s = '<style>';"}},
        {"a '>' inside a quoted value does not end the tag",
         "<script data-x=\"a>b\">1</script>",
         "<script data-x=\"a>b\">1</script>",
         {"1"}},
        {"elements inside a comment are text",
         "<!-- <script>no</script><style></style> -->",
         "<!-- <script>no</script><style></style> -->",
         {}},
        {"elements inside a title are text",
         "<title><style>no</style></title>",
         "<title><style>no</style></title>",
         {}},
        {"each script in order",
         "<script>one</script><p>x</p><script>two</script>",
         "<script>one</script><p>x</p><script>two</script>",
         {"one", "two"}},
        {"an unterminated script runs to the end", "<script>tail", "<script>tail", {"tail"}},
    };
    for (const auto& c : cases) {
        auto page = prepare_page(c.in);
        EXPECT_EQ(page.html, c.out) << c.why;
        std::vector<std::string> expected;
        // The rows hold plain script text and are hashed here. For "a\r\nb\rc" the row lists
        // "a\nb\nc", so the hash must be of the normalised text even though the page keeps its
        // CRs.
        for (const auto& s : c.scripts) expected.push_back(csp_hash(s));
        EXPECT_EQ(page.inline_script_hashes, expected) << c.why;
    }
}

// The page has a linked stylesheet and a script with a local address, neither of which calls for a
// nonce or a hash. Line breaks and quoting must survive too, so the output is compared with the
// whole input.
TEST(PreparePageTest, LeavesTheRestOfAPageByteForByte) {
    const std::string page =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<link rel=\"stylesheet\" href=\"/main.css\"></head>\n"
        "<body><div id=\"root\"></div><script type=\"module\" src=\"/main.js\"></script></body>"
        "</html>\n";
    auto prepared = prepare_page(page);
    EXPECT_EQ(prepared.html, page);
    EXPECT_TRUE(prepared.inline_script_hashes.empty());
}

}  // namespace
