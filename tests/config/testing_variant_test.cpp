// The testing executable's variant: its test origin, its navigation switch and its test pages.
#include "config/build_variant.hpp"
#include "config/context.hpp"
#include "config/page_settings.hpp"

#include "services/service_address/service_address.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

struct TestAddress {
    explicit TestAddress(const char* value) {
        if (value) {
            setenv("TALVORO_TEST_API_BASE_URL", value, 1);
        } else {
            unsetenv("TALVORO_TEST_API_BASE_URL");
        }
    }
    ~TestAddress() { unsetenv("TALVORO_TEST_API_BASE_URL"); }
};

TEST(TestingVariantTest, AdmitsTheLocalTestServiceOnly) {
    {
        TestAddress address("http://127.0.0.1:40123/");
        EXPECT_EQ(talvoro::build_variant().extra_connect_origin, "http://127.0.0.1:40123");
        auto c = talvoro::build_context();
        EXPECT_NE(c.content_security_policy.find(" data: http://127.0.0.1:40123; media-src"), std::string::npos)
            << c.content_security_policy;
        EXPECT_TRUE(c.navigate_anywhere_under_automation);
    }
    for (const char* refused : {"https://example.com", "http://127.0.0.1:1; script-src *", "http://localhost:5"}) {
        TestAddress address(refused);
        EXPECT_FALSE(talvoro::build_variant().extra_connect_origin) << refused;
    }
    TestAddress none(nullptr);
    EXPECT_FALSE(talvoro::build_variant().extra_connect_origin);
    EXPECT_FALSE(talvoro::test_service_base_url());
}

TEST(TestingVariantTest, ThePageSettingsCarryOnlyALoopbackTestAddress) {
    {
        TestAddress address("http://127.0.0.1:40123/t/files");
        const nlohmann::json settings{{"apiBaseUrl", "http://127.0.0.1:40123/t/files"}, {"testHooks", true}};
        EXPECT_EQ(talvoro::build_variant().page_settings, settings);
        auto script = talvoro::build_context().document_start_script;
        EXPECT_NE(script.find(R"(freeze({"apiBaseUrl":"http://127.0.0.1:40123/t/files","testHooks":true}))"),
                  std::string::npos)
            << script;
        EXPECT_NE(script.find("writable: false, configurable: false, enumerable: false"), std::string::npos) << script;
    }
    // Without a usable address only the test-hooks switch is there: the page can tell the testing executable.
    for (const char* other : {"https://example.com", "http://localhost:5", static_cast<const char*>(nullptr)}) {
        TestAddress address(other);
        EXPECT_EQ(talvoro::build_variant().page_settings, (nlohmann::json{{"testHooks", true}}))
            << (other ? other : "(unset)");
        EXPECT_NE(talvoro::build_context().document_start_script.find(R"(freeze({"testHooks":true}))"),
                  std::string::npos);
    }
}

TEST(TestingVariantTest, TheDevelopmentSignInIsSwitchedOnOnlyByItsSetting) {
    TestAddress none(nullptr);
    for (const char* value : {"1", "0", "true", "", static_cast<const char*>(nullptr)}) {
        if (value) {
            setenv("TALVORO_TEST_DEVELOPMENT_SIGN_IN", value, 1);
        } else {
            unsetenv("TALVORO_TEST_DEVELOPMENT_SIGN_IN");
        }
        auto expected = nlohmann::json{{"testHooks", true}};
        if (std::string_view(value ? value : "") == "1") expected["developmentSignIn"] = true;
        EXPECT_EQ(talvoro::build_variant().page_settings, expected) << (value ? value : "(unset)");
    }
    unsetenv("TALVORO_TEST_DEVELOPMENT_SIGN_IN");
}

TEST(TestingVariantTest, ThePageSettingsScriptKeepsAnyTextInsideItsString) {
    auto script = talvoro::page_settings_script({{"note", "a\"b'c\u2028</script>\n})();alert(1)//"}});
    EXPECT_NE(script.find(R"({"note":"a\"b'c\u2028</script>\n})();alert(1)//"})"), std::string::npos) << script;
    for (unsigned char c : script) EXPECT_LT(c, 0x80);
}

TEST(TestingVariantTest, CarriesTheTestPagesWithTheirOwnHashes) {
    kestrel::EmbeddedAssets assets(talvoro::embedded_web_assets());
    auto global = assets.csp_hashes("/index.html");
    for (const char* page : {"/test-runner.html", "/test_autocomplete.html", "/csp-probe.html"}) {
        auto bytes = assets.get(page);
        ASSERT_TRUE(bytes) << page;
        std::string text(bytes->begin(), bytes->end());
        // One style element each, marked for its nonce.
        EXPECT_NE(text.find("<style nonce=\"__KESTREL_STYLE_NONCE__\">"), std::string::npos) << page;
    }
    // The runner and the probe have one inline script each; the checklist has none.
    EXPECT_EQ(assets.csp_hashes("/test-runner.html").size(), global.size() + 1);
    EXPECT_EQ(assets.csp_hashes("/csp-probe.html").size(), global.size() + 1);
    EXPECT_EQ(assets.csp_hashes("/test_autocomplete.html").size(), global.size());
    // The developer page holds no token of its own.
    auto runner = assets.get("/test-runner.html");
    EXPECT_EQ(std::string(runner->begin(), runner->end()).find("eyJ"), std::string::npos);
}

TEST(TestingVariantTest, CarriesTheBuiltTestPagesWithTheirScripts) {
    kestrel::EmbeddedAssets assets(talvoro::embedded_web_assets());
    auto page = assets.get("/test-apps/unlock-request-card.html");
    ASSERT_TRUE(page);
    std::string text(page->begin(), page->end());
    auto at = text.find("src=\"/test-apps/assets/");
    ASSERT_NE(at, std::string::npos) << text;
    auto start = at + 5;
    auto script = text.substr(start, text.find('"', start) - start);
    EXPECT_TRUE(script.ends_with(".js")) << script;
    EXPECT_TRUE(assets.get(script)) << script;

    // The hook registry is bundled with the test pages (the shipped table's test looks for the same text).
    bool hooks = false;
    for (const auto& k : assets.keys()) {
        if (!k.starts_with("/test-apps/") || !k.ends_with(".js")) continue;
        auto bytes = assets.get(k);
        if (bytes && std::string(bytes->begin(), bytes->end()).find("[TestHooks]") != std::string::npos) hooks = true;
    }
    EXPECT_TRUE(hooks);
}

}  // namespace
