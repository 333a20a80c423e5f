/*
 * Small independent tests for parts that need no window or running app: command line switches,
 * reading and using a channel argument, the generated bridge script, app addresses and MIME types.
 * They share no state and can run in any order.
 */
#include "bridge_source.hpp"
#include "asset_server.hpp"

#include <kestrel/app.hpp>
#include <kestrel/bridge.hpp>
#include <kestrel/channel.hpp>

#include <gtest/gtest.h>

namespace {

TEST(RunOptionsTest, RecognisesWhatTheDriverPasses) {
    // Laid out like the arguments of main: the count passed along leaves out the closing null
    // pointer.
    const char* plain[] = {"app", nullptr};
    auto none = kestrel::parse_run_options(1, const_cast<char**>(plain));
    EXPECT_FALSE(none.automation);
    EXPECT_FALSE(none.mock_capture_devices);
    EXPECT_TRUE(none.allow_media_requests);

    const char* driven[] = {"app", "--interview-code=abc", "--automation", "--mock-capture-devices", nullptr};
    auto o = kestrel::parse_run_options(4, const_cast<char**>(driven));
    EXPECT_TRUE(o.automation);
    EXPECT_TRUE(o.mock_capture_devices);

    // A switch counts only when the whole argument matches: neither a value after it nor missing
    // dashes will do.
    const char* lookalike[] = {"app", "--automation=no", "automation", nullptr};
    EXPECT_FALSE(kestrel::parse_run_options(3, const_cast<char**>(lookalike)).automation);
}

// A channel arrives as a string with a fixed prefix and a decimal id, and takes its window label
// from the invocation. The refused values cover no digits, trailing text, a number of 23 digits
// that exceeds 64 bits, another prefix, and JSON that is not a string.
TEST(ChannelTest, ReadsOnlyTheChannelForm) {
    kestrel::Invocation inv;
    inv.window_label = "main";
    auto ok = kestrel::Channel::from_arg(inv, "__kestrel_channel__:1048577");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id(), 1048577u);
    EXPECT_EQ(ok->window_label(), "main");
    for (const nlohmann::json& bad : {nlohmann::json("__kestrel_channel__:"), nlohmann::json("__kestrel_channel__:1x"),
                                      nlohmann::json("__kestrel_channel__:99999999999999999999999"),
                                      nlohmann::json("channel:1"), nlohmann::json(5), nlohmann::json(nullptr)}) {
        auto r = kestrel::Channel::from_arg(inv, bad);
        ASSERT_FALSE(r) << bad.dump();
        EXPECT_EQ(r.message(), "invalid channel argument");
    }
}

// A default-made channel has nowhere to send to, so send must return an error and not drop the
// message silently.
TEST(ChannelTest, SendingOnAnUnboundChannelFails) {
    kestrel::Channel c;
    auto r = c.send(nlohmann::json{{"x", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "channel is not connected");
}

TEST(BridgeTest, ScriptCarriesItsKeyAndAutomationSwitch) {
    auto quiet = kestrel::detail::bridge_script("abc\"def", false);
    // No text starting with this prefix may remain, which shows that every such placeholder in the
    // script was filled in.
    EXPECT_EQ(quiet.find("__KESTREL_"), std::string::npos);
    // The key holds a quote, which must come out escaped. Pasted in as it is, it would end the
    // string literal early and break the script.
    EXPECT_NE(quiet.find(R"(const TOKEN = "abc\"def";)"), std::string::npos);
    EXPECT_NE(quiet.find("const AUTOMATION = false;"), std::string::npos);
    EXPECT_NE(kestrel::detail::bridge_script("k", true).find("const AUTOMATION = true;"), std::string::npos);
}

TEST(BridgeTest, ModuleAndAddresses) {
    auto api = kestrel::api_module_source();
    EXPECT_NE(api.find("export function invoke"), std::string_view::npos);
    EXPECT_NE(api.find("export class Channel"), std::string_view::npos);
    // With or without a leading slash in the path, the address has exactly one slash after the
    // host.
    EXPECT_EQ(kestrel::app_url("index.html"), "kestrel://localhost/index.html");
    EXPECT_EQ(kestrel::app_url("/assets/a.js"), "kestrel://localhost/assets/a.js");
}

TEST(MimeTypeTest, ByExtension) {
    using kestrel::detail::mime_type_for;
    EXPECT_EQ(mime_type_for("index.html"), "text/html");
    // The extension is compared without regard to case.
    EXPECT_EQ(mime_type_for("assets/app.JS"), "text/javascript");
    EXPECT_EQ(mime_type_for("a/b.css"), "text/css");
    EXPECT_EQ(mime_type_for("x.wasm"), "application/wasm");
    // The only dot is in the directory name, so it does not count as an extension and the general
    // binary type is given.
    EXPECT_EQ(mime_type_for("dir.v1/file"), "application/octet-stream");
    EXPECT_EQ(mime_type_for("noext"), "application/octet-stream");
}

}  // namespace
