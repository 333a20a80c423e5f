// The shipped executable's table: the web interface, every script's hash on every page, nothing for tests.
#include "config/build_variant.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

namespace {

std::string hash_source(const kestrel::Bytes& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    char text[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(text) + "'";
}

TEST(ShippedAssetsTest, EveryPageListsEveryScriptsHash) {
    ASSERT_GE(sodium_init(), 0);
    kestrel::EmbeddedAssets assets(talvoro::embedded_web_assets());
    auto keys = assets.keys();
    std::vector<std::string> scripts, pages;
    for (const auto& k : keys) {
        if (k.ends_with(".js") || k.ends_with(".mjs")) scripts.push_back(k);
        if (k.ends_with(".html")) pages.push_back(k);
    }
    ASSERT_FALSE(scripts.empty());
    ASSERT_FALSE(pages.empty());
    for (const auto& page : pages) {
        auto listed = assets.csp_hashes(page);
        for (const auto& script : scripts) {
            auto bytes = assets.get(script);
            ASSERT_TRUE(bytes) << script;
            EXPECT_NE(std::find(listed.begin(), listed.end(), hash_source(*bytes)), listed.end())
                << page << " lacks the hash of " << script;
        }
    }
}

TEST(ShippedAssetsTest, CarriesTheEntryPageAndNoTestPagesOrSourceMaps) {
    kestrel::EmbeddedAssets assets(talvoro::embedded_web_assets());
    auto entry = assets.get("/index.html");
    ASSERT_TRUE(entry);
    EXPECT_NE(std::string(entry->begin(), entry->end()).find("id=\"root\""), std::string::npos);
    for (const auto& k : assets.keys()) {
        EXPECT_FALSE(k.ends_with(".map")) << k;
        EXPECT_EQ(k.find("test"), std::string::npos) << k;
        EXPECT_EQ(k.find("csp-probe"), std::string::npos) << k;
    }
    EXPECT_FALSE(talvoro::build_variant().extra_connect_origin);
    EXPECT_FALSE(talvoro::build_variant().navigate_anywhere_under_automation);
}

TEST(ShippedAssetsTest, NoScriptCarriesThePageSideTestHooks) {
    // The hook registry's log text, and the hook groups of the test-only pages: none may be bundled.
    kestrel::EmbeddedAssets assets(talvoro::embedded_web_assets());
    for (const auto& k : assets.keys()) {
        auto bytes = assets.get(k);
        ASSERT_TRUE(bytes) << k;
        std::string text(bytes->begin(), bytes->end());
        for (const char* marker : {"[TestHooks]", "unlockCard", "[proctor-session]"})
            EXPECT_EQ(text.find(marker), std::string::npos) << k << " carries " << marker;
    }
}

TEST(ShippedAssetsTest, TheShippedBuildIgnoresTheTestAddress) {
    setenv("TALVORO_TEST_API_BASE_URL", "http://127.0.0.1:9", 1);
    EXPECT_FALSE(talvoro::build_variant().extra_connect_origin);
    unsetenv("TALVORO_TEST_API_BASE_URL");
}

}  // namespace
