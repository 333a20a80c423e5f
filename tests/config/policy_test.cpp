#include "config/policy.hpp"

#include <gtest/gtest.h>

namespace {

using talvoro::content_security_policy;

TEST(PolicyTest, IsExactlyTheWebInterfacesPolicy) {
    EXPECT_EQ(content_security_policy({"https://api.talvoro.example", "r2.cloudflarestorage.com", std::nullopt}),
              "default-src 'self'; "
              "script-src 'self' 'unsafe-inline'; "
              "style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: https: preview: http://preview.localhost; "
              "connect-src 'self' https://api.talvoro.example https://*.r2.cloudflarestorage.com ws://127.0.0.1:* "
              "ipc: preview: http://preview.localhost data:; "
              "media-src 'self' preview: http://preview.localhost");
}

TEST(PolicyTest, TheTestOriginComesLastInConnectSrc) {
    auto policy = content_security_policy({"https://svc.example:8443", "storage.example", "http://127.0.0.1:40123"});
    EXPECT_NE(policy.find("; connect-src 'self' https://svc.example:8443 https://*.storage.example ws://127.0.0.1:* "
                          "ipc: preview: http://preview.localhost data: http://127.0.0.1:40123; media-src "),
              std::string::npos)
        << policy;
    // No bare WebSocket schemes: by scheme matching they would admit every http and https address.
    EXPECT_EQ(policy.find(" ws: "), std::string::npos);
    EXPECT_EQ(policy.find(" wss:"), std::string::npos);
}

TEST(WebOriginTest, TakesOnlyPlainHttpAddresses) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://api.talvoro.example", "https://api.talvoro.example"},
        {"https://API.Talvoro.example/v1/", "https://api.talvoro.example"},
        {"http://127.0.0.1:40123", "http://127.0.0.1:40123"},
        {"http://127.0.0.1:40123/api?x=1#f", "http://127.0.0.1:40123"},
        {"http://127.0.0.1:40123?x", "http://127.0.0.1:40123"},
        {"ftp://example.com", std::nullopt},
        {"http://", std::nullopt},
        {"http://a; script-src *", std::nullopt},  // would add a directive
        {"http://a b", std::nullopt},              // would add a source
        {"http://user@host", std::nullopt},
        {"http://host:", std::nullopt},
        {"http://host:65536", std::nullopt},
        {"http://host:1234567", std::nullopt},
        {"http://.host", std::nullopt},
        {"http://a..b", std::nullopt},
        {"http://[::1]:80", std::nullopt},
        {"127.0.0.1:80", std::nullopt},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(talvoro::web_origin(url), origin) << url;
}

TEST(WebOriginTest, TheTestOriginMustBeOnLoopback) {
    EXPECT_EQ(talvoro::loopback_origin("http://127.0.0.1:5000/"), "http://127.0.0.1:5000");
    EXPECT_EQ(talvoro::loopback_origin("https://127.0.0.1"), "https://127.0.0.1");
    EXPECT_EQ(talvoro::loopback_origin("http://127.0.0.10:5000"), std::nullopt);
    EXPECT_EQ(talvoro::loopback_origin("http://localhost:5000"), std::nullopt);
    EXPECT_EQ(talvoro::loopback_origin("http://example.com"), std::nullopt);
    EXPECT_EQ(talvoro::loopback_origin("http://127.0.0.1.example.com"), std::nullopt);
}

}  // namespace
