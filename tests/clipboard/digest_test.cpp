#include "services/clipboard/content_digest.hpp"

#include <gtest/gtest.h>

namespace talvoro::clipboard {
namespace {

TEST(ContentDigestTest, KnownSha256Values) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"hello", "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.text), c.digest);
}

}  // namespace
}  // namespace talvoro::clipboard
