#include "config/context.hpp"

#include "config/capabilities.hpp"
#include "config/policy.hpp"

#include <deployment.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ContextTest, DescribesTheOneWindowAndTheApp) {
    auto c = talvoro::build_context();
    EXPECT_EQ(c.info.product_name, "Talvoro Proctor");
    EXPECT_EQ(c.info.version, "1.0.0");
    EXPECT_EQ(c.info.identifier.size(), 24u);
    ASSERT_EQ(c.windows.size(), 1u);
    const auto& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Talvoro Proctor");
    EXPECT_EQ(w.inner_size.width, 1200);
    EXPECT_EQ(w.inner_size.height, 800);
    ASSERT_TRUE(w.min_inner_size);
    EXPECT_EQ(w.min_inner_size->width, 800);
    EXPECT_EQ(w.min_inner_size->height, 600);
    EXPECT_FALSE(w.max_inner_size);
    EXPECT_TRUE(w.center && w.resizable && w.decorations && w.visible);
    EXPECT_FALSE(w.fullscreen || w.always_on_top);
    EXPECT_TRUE(w.javascript_can_access_clipboard);
    EXPECT_TRUE(c.dev_url.empty());
    EXPECT_FALSE(c.navigate_anywhere_under_automation);
    EXPECT_TRUE(c.document_start_script.empty());  // no page settings in the shipped executable
    EXPECT_EQ(c.capabilities.local_commands, talvoro::app_capabilities().local_commands);
    ASSERT_TRUE(c.assets);
    EXPECT_TRUE(c.assets->get("/index.html"));
}

TEST(ContextTest, ThePolicyComesFromTheDeploymentSettings) {
    // A changed service address reaches the policy: both come from the one build setting.
    auto c = talvoro::build_context();
    EXPECT_EQ(c.content_security_policy,
              talvoro::content_security_policy({*talvoro::web_origin(talvoro::deployment::api_base_url),
                                                talvoro::deployment::object_storage_domain, std::nullopt}));
    EXPECT_EQ(c.content_security_policy, talvoro::build_context().content_security_policy);
}

}  // namespace
