#include "lib/preview_scheme.hpp"
#include "state/app_state.hpp"

#include <gtest/gtest.h>

using namespace talvoro;

namespace {
kestrel::SchemeRequest local_request(std::string origin = "kestrel://localhost") {
    kestrel::SchemeRequest r;
    r.uri = "preview://localhost/live.jpg?t=1";
    r.method = "GET";
    if (!origin.empty()) r.headers = {{"Origin", origin}};
    r.page_url = "kestrel://localhost/index.html";
    r.page_is_local = true;
    return r;
}
}  // namespace

TEST(PreviewSchemeTest, NoContentBeforeTheFirstFrame) {
    AppState s;
    auto r = serve_preview_frame(s, local_request());
    EXPECT_EQ(r.status, 204);
    EXPECT_TRUE(r.body.empty());
    kestrel::Headers expected = {{"Content-Type", "image/jpeg"},
                                 {"Access-Control-Allow-Origin", "kestrel://localhost"}};
    EXPECT_EQ(r.headers, expected);
}

TEST(PreviewSchemeTest, ServesTheStoredFrameWhateverThePath) {
    AppState s;
    std::vector<std::uint8_t> frame = {0xFF, 0xD8, 0x00, 0x01, 0xFF, 0xD9};
    s.latest_frame->set(frame);
    for (const char* uri : {"preview://localhost/live.jpg?t=1", "preview://localhost/other?x=2", "preview://x/"}) {
        auto req = local_request();
        req.uri = uri;
        auto r = serve_preview_frame(s, req);
        EXPECT_EQ(r.status, 200) << uri;
        EXPECT_EQ(r.body, frame) << uri;
        kestrel::Headers expected = {{"Content-Type", "image/jpeg"},
                                     {"Access-Control-Allow-Origin", "kestrel://localhost"},
                                     {"Cache-Control", "no-cache, no-store, must-revalidate"}};
        EXPECT_EQ(r.headers, expected) << uri;
    }
}

TEST(PreviewSchemeTest, RemotePagesGetNothing) {
    AppState s;
    s.latest_frame->set({1, 2, 3});
    auto req = local_request("http://evil.example");
    req.page_url = "http://evil.example/page";
    req.page_is_local = false;
    auto r = serve_preview_frame(s, req);
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
}

TEST(PreviewSchemeTest, WithoutOriginHeaderTheLocalPageOriginIsUsed) {
    AppState s;
    auto r = serve_preview_frame(s, local_request(""));
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[1].second, "kestrel://localhost");
}
