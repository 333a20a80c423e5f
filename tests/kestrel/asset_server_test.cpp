// The app's scheme over an embedded table that kestrel-embed made from tests/kestrel/assets_fixture at build time.
#include "asset_server.hpp"

#include <kestrel/assets.hpp>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace kestrel_test {
// The declaration has to agree with the generated definition in namespace and name; a mismatch
// shows up only when linking.
const kestrel::EmbeddedTable& fixture_assets();
}

namespace {

using kestrel::detail::AssetServer;

// The server gets this policy without hashes or nonces, so whatever more a response header holds
// was added while serving.
const std::string policy = "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'";
// The hashes cover the exact bytes of the fixture's scripts, quotes included as a policy needs
// them. Editing a script, even its white space, means updating its constant here.
const std::string app_js_hash = "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='";
const std::string module_hash = "'sha256-WGJaFp4FIpmtunvgu7nlhUh6YISi9Vf7PazApyRxN+E='";
const std::string inline_hash = "'sha256-ShPZs6SyOIfeOg7tsGkUC0BIIQiM/4HlSLumBwNEK6k='";  // "window.a = 1;"

// Binary mode keeps line endings as stored, so the result can be compared byte for byte. For an
// empty file the insertion sets the failbit on s, but str() still gives the empty string that
// empty.txt needs.
std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(KESTREL_FIXTURE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string text(const kestrel::Bytes& b) { return std::string(b.begin(), b.end()); }

// The name must match exactly, case included, and the first match wins. An absent header gives an
// empty string, which a later test uses to show that a script carries no policy.
std::string header(const kestrel::SchemeResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
        if (n == name) return v;
    }
    return "";
}

// GoogleTest builds a new fixture for each test, so the log text starts out empty. The sink keeps
// a reference to log_text, which is therefore declared before the logger and the server: members
// are destroyed in reverse order, and the stream outlives its users.
struct Served : ::testing::Test {
    std::ostringstream log_text;
    std::shared_ptr<spdlog::logger> log;
    std::shared_ptr<kestrel::EmbeddedAssets> assets =
        std::make_shared<kestrel::EmbeddedAssets>(kestrel_test::fixture_assets());
    std::unique_ptr<AssetServer> server;

    void SetUp() override {
        log = std::make_shared<spdlog::logger>("assets", std::make_shared<spdlog::sinks::ostream_sink_st>(log_text));
        // The bare message pattern leaves out time and level, so a test can compare the whole log
        // text; the debug level lets through messages that spdlog's default level would drop.
        log->set_pattern("%v");
        log->set_level(spdlog::level::debug);
        server = std::make_unique<AssetServer>(assets, policy, log);
    }
    // The path is appended as it stands, so it has to begin with a slash.
    kestrel::SchemeResponse get(const std::string& path) { return server->serve("kestrel://localhost" + path); }
};

TEST_F(Served, TheTableHoldsEveryFileButHiddenAndExcludedOnes) {
    // Keys come back sorted and with a leading slash, and the comparison is exact, so adding a
    // file to the fixture means extending this list.
    EXPECT_EQ(assets->keys(), (std::vector<std::string>{"/app.js", "/dup_a.txt", "/dup_b.txt", "/empty.txt",
                                                        "/index.html", "/module.mjs", "/nested/index.html",
                                                        "/page.html", "/picture.unknown", "/under_score.html"}));
    for (const char* f : {"app.js", "dup_a.txt", "empty.txt", "picture.unknown", "nested/index.html"}) {
        auto bytes = assets->get(f);  // without the leading "/"
        ASSERT_TRUE(bytes) << f;
        EXPECT_EQ(text(*bytes), source_file(f)) << f;
    }
    EXPECT_FALSE(assets->get("/missing"));
    EXPECT_FALSE(assets->get("/skip.map"));
    // Files with the same bytes share one stored stream.
    const auto& files = kestrel_test::fixture_assets().files;
    // The search result is dereferenced without a check, so the key must be in the table.
    auto at = [&](std::string_view key) {
        return std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.key == key; })->offset;
    };
    EXPECT_EQ(at("/dup_a.txt"), at("/dup_b.txt"));
}

// Hashes of the script files come first and are the same for both pages; page.html adds the one of
// its inline script. The header test below relies on this order.
TEST_F(Served, HashesListEveryScriptThenThePagesOwn) {
    EXPECT_EQ(assets->csp_hashes("/index.html"), (std::vector<std::string>{app_js_hash, module_hash}));
    EXPECT_EQ(assets->csp_hashes("page.html"), (std::vector<std::string>{app_js_hash, module_hash, inline_hash}));
}

struct PathCase {
    const char* uri;
    int status;
    const char* served;  // the source file whose bytes come back (HTML after preparation: checked by marker)
    const char* why;
};

// A key P is tried as P, P.html, P/index.html and finally index.html. For /nested the first two
// are missing and nested/index.html answers; for /app no step adds .js, so the entry page comes
// back.
TEST_F(Served, FindsEachPathThroughTheFallbacks) {
    const PathCase cases[] = {
        {"kestrel://localhost/", 200, "index.html", "the root"},
        {"kestrel://localhost", 200, "index.html", "the bare origin"},
        {"kestrel://localhost/index.html/", 200, "index.html", "one trailing slash is dropped"},
        {"kestrel://localhost/app.js?v=1#top", 200, "app.js", "query and fragment are not part of the key"},
        {"kestrel://localhost/app", 200, "index.html", "a script named without .js ends on the entry page"},
        {"kestrel://localhost/page", 200, "page.html", "P.html"},
        {"kestrel://localhost/nested", 200, "nested/index.html", "P/index.html"},
        {"kestrel://localhost/nested/", 200, "nested/index.html", "P/index.html after the trailing slash"},
        {"kestrel://localhost/under%5Fscore.html", 200, "under_score.html", "percent escapes are decoded"},
        {"kestrel://localhost/favicon.svg", 200, "index.html", "an absent file ends on the entry page"},
        {"kestrel://localhost/.hidden.txt", 200, "index.html", "hidden files were never embedded"},
        {"kestrel://LOCALHOST/app.js", 200, "app.js", "the host ignores case"},
        {"kestrel://elsewhere/app.js", 404, nullptr, "another host is not the app"},
    };
    for (const auto& c : cases) {
        auto r = server->serve(c.uri);
        EXPECT_EQ(r.status, c.status) << c.why;
        // A null served marks a row where only the status counts.
        if (!c.served) continue;
        std::string body = text(r.body);
        std::string expected = source_file(c.served);
        if (std::string(c.served).ends_with(".html")) {
            // Pages come back prepared: compare their last line, which no preparation touches.
            std::string last = expected.substr(expected.rfind('\n', expected.size() - 2) + 1);
            // The search for the last line starts two characters before the end to step over the
            // final newline: in "a\nb\n" it starts at index 2, finds the newline at index 1, and
            // last becomes "b\n".
            EXPECT_TRUE(body.ends_with(last)) << c.why << ": " << body;
        } else {
            EXPECT_EQ(body, expected) << c.why;
        }
    }
}

TEST_F(Served, LogsEachMissWithTheNextKey) {
    get("/favicon.svg");
    // Comparing the whole text also shows that the final hit on index.html logs nothing.
    EXPECT_EQ(log_text.str(),
              "asset favicon.svg not found; fallback to favicon.svg.html\n"
              "asset favicon.svg.html not found; fallback to favicon.svg/index.html\n"
              "asset favicon.svg/index.html not found; fallback to index.html\n");
}

// With only app.js in the table, every fallback fails. The message names the key after both outer
// slashes are gone, not the path as requested.
TEST(AssetServerTest, AnswersFiveHundredWhenEvenTheEntryPageIsMissing) {
    auto assets = std::make_shared<kestrel::MemoryAssets>();
    assets->add("app.js", "1");
    AssetServer server(assets, policy, std::make_shared<spdlog::logger>("quiet"));
    auto r = server.serve("kestrel://localhost/some/where/");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(header(r, "Content-Type"), "text/plain");
    EXPECT_EQ(text(r.body), "asset not found: some/where");
}

TEST_F(Served, TypesFollowTheExtensionElseTheContent) {
    EXPECT_EQ(header(get("/app.js"), "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(header(get("/module.mjs"), "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(header(get("/empty.txt"), "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(header(get("/picture.unknown"), "Content-Type"), "image/png");
    EXPECT_EQ(header(get("/"), "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(get("/app.js"), "Content-Security-Policy"), "");
}

// index.html gets hashes only, while page.html, which holds nonce placeholders, gets nonces as
// well, placed before the hashes in script-src.
TEST_F(Served, EveryPageGetsThePolicyWithItsHashesAndFreshNonces) {
    EXPECT_EQ(header(get("/"), "Content-Security-Policy"), "default-src 'self'; script-src 'self' 'unsafe-inline' " +
                                                               app_js_hash + " " + module_hash +
                                                               "; style-src 'self' 'unsafe-inline'");

    auto first = get("/page.html");
    std::string csp = header(first, "Content-Security-Policy");
    std::string body = text(first.body);
    std::smatch m;
    // Group 1 captures the script nonce and group 2 the style nonce. The hashes contain characters
    // such as + that mean something in a regular expression, so each is given a backslash first:
    // a+b becomes a\+b.
    std::regex shape(
        "^default-src 'self'; script-src 'self' 'unsafe-inline' 'nonce-([A-Za-z0-9_-]{22})' " +
        std::regex_replace(app_js_hash + " " + module_hash + " " + inline_hash, std::regex(R"([+/=()'])"), R"(\$&)") +
        "; style-src 'self' 'unsafe-inline' 'nonce-([A-Za-z0-9_-]{22})'$");
    ASSERT_TRUE(std::regex_match(csp, m, shape)) << csp;
    // The match results point into csp and m is reused in the loop below, so both nonces are
    // copied out here.
    std::string script_nonce = m[1], style_nonce = m[2];
    EXPECT_NE(script_nonce, style_nonce);
    // The page carries the nonces the header names, where the placeholders were.
    EXPECT_NE(body.find("<STYLE nonce=\"" + style_nonce + "\">"), std::string::npos) << body;
    EXPECT_NE(body.find("<script src=\"https://cdn.example/x.js\" nonce=\"" + script_nonce + "\">"), std::string::npos);
    EXPECT_EQ(body.find("__KESTREL_"), std::string::npos);

    // The set starts with the first response's two nonces and takes script and style nonces alike,
    // so 20 more rounds must bring it to 42 distinct values.
    std::set<std::string> seen{script_nonce, style_nonce};
    for (int i = 0; i < 20; ++i) {
        std::string again = header(get("/page.html"), "Content-Security-Policy");
        ASSERT_TRUE(std::regex_match(again, m, shape));
        EXPECT_TRUE(seen.insert(m[1]).second && seen.insert(m[2]).second) << "a nonce came back";
    }
}

// The rows fix the order of the steps: a trailing slash goes first, then escapes are decoded, then
// a leading slash goes. "/%2F" has no trailing slash, decodes to "//" and ends as "/"; dropping
// the trailing slash after decoding would leave nothing and give index.html.
TEST(AssetKeyTest, NormalisesTheRequestPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"/a/", "a"},
        {"/a//", "a/"},  // only one trailing slash goes
        {"//a", "/a"},   // only one leading slash goes
        {"/%2F", "/"},   // decoded before the leading slash goes
        {"/a%20b", "a b"},
        {"/%zz%4", "%zz%4"},             // not escapes
        {"/%FF.js", "\xEF\xBF\xBD.js"},  // not UTF-8: U+FFFD
        {"/caf%C3%A9", "caf\xC3\xA9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(kestrel::detail::asset_key_for_path(in), out) << in;
}

TEST(ExtendPolicyTest, AddsSourcesWhereTheyBelong) {
    using kestrel::detail::extend_policy;
    // A style-src directive replaces default-src for styles, so the new one has to repeat the
    // 'self' of default-src, or the app's own style sheets would be blocked.
    EXPECT_EQ(extend_policy("default-src 'self'; script-src 'self'", {"'nonce-a'", "'sha256-x'"}, {"'nonce-b'"}),
              "default-src 'self'; script-src 'self' 'nonce-a' 'sha256-x'; style-src 'self' 'nonce-b'");
    // The directive name is matched without regard to case but keeps its spelling, and the spacing
    // around the semicolon is evened out.
    EXPECT_EQ(extend_policy("Script-Src 'self' ;img-src *", {"'sha256-x'"}, {}),
              "Script-Src 'self' 'sha256-x'; img-src *");
    // Without default-src nothing restricts scripts: a directive of hashes alone would block the app's own.
    EXPECT_EQ(extend_policy("img-src *", {"'sha256-x'"}, {"'nonce-b'"}), "img-src *");
    EXPECT_EQ(extend_policy("default-src 'self'", {}, {}), "default-src 'self'");
}

// The allowed characters include no quote or angle bracket, so a nonce can stand in a quoted
// attribute without escaping.
TEST(NonceTest, IsFreshAndSafeInAnAttribute) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto n = kestrel::detail::fresh_nonce();
        EXPECT_TRUE(std::regex_match(n, std::regex("[A-Za-z0-9_-]{22}"))) << n;
        EXPECT_TRUE(seen.insert(n).second);
    }
}

}  // namespace
