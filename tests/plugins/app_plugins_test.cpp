// The program's plugin list and its update settings, in the testing variant, which reads the test settings.

#include "config/updater_settings.hpp"
#include "lib/framework_plugins.hpp"
#include "network/fake_http_server.hpp"
#include "plugins/plugin_call.hpp"
#include "plugins/signing_tools.hpp"

#include <deployment.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace talvoro {
namespace {

using namespace talvoro::testing;

// Checks how updater_settings() forms its values and that the plugin list carries them to the
// updater. The fixture clears the variables before each test, because the environment outlives a
// test: a leftover setting would change the next result, and a proxy variable could send the
// update request away from the local server. The last test goes the whole way: it starts a TLS
// server with a test certificate, points the settings at it, builds the plugins and runs a check.
class AppPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"TALVORO_TEST_API_BASE_URL", "TALVORO_TEST_UPDATE_ENDPOINT", "TALVORO_TEST_UPDATE_PUBKEY",
                              "TALVORO_TEST_CA_FILE", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
    }
};

TEST_F(AppPlugins, TheUpdateEndpointIsTheServiceAddressFollowedByUpdatesLatest) {
    auto s = updater_settings();
    EXPECT_EQ(s.endpoint, std::string(deployment::api_base_url) + "/updates/latest");
    EXPECT_EQ(s.pubkey, deployment::update_pubkey);
    EXPECT_EQ(s.ca_file, "");
    // The base ends in a slash here, and the result must still have one slash before "updates",
    // not two.
    setenv("TALVORO_TEST_API_BASE_URL", "https://127.0.0.1:8443/", 1);
    EXPECT_EQ(updater_settings().endpoint, "https://127.0.0.1:8443/updates/latest");
}

TEST_F(AppPlugins, TestSettingsTakeTheEndpointKeyAndCa) {
    setenv("TALVORO_TEST_UPDATE_ENDPOINT", "https://127.0.0.1:9/u", 1);
    setenv("TALVORO_TEST_UPDATE_PUBKEY", "a2V5", 1);
    setenv("TALVORO_TEST_CA_FILE", "/tmp/ca.pem", 1);
    auto s = updater_settings();
    EXPECT_EQ(s.endpoint, "https://127.0.0.1:9/u");
    EXPECT_EQ(s.pubkey, "a2V5");
    EXPECT_EQ(s.ca_file, "/tmp/ca.pem");
}

TEST_F(AppPlugins, PluginsAreRegisteredInOrderAndTheUpdaterUsesTheSettings) {
    TempDir dir;
    auto ca = make_test_ca(dir.path());
    auto key = make_minisign_key(dir.path(), "release");
    FakeHttpServer server(
        [](const std::string& path) -> Reply {
            // Answers 404 to any other path, so a wrongly joined endpoint makes the check below
            // fail.
            if (path != "/updates/latest") return FakeHttpServer::status(404, "Not Found");
            std::string body = R"({"version":"1.4.0","url":"https://127.0.0.1/p","signature":"c2ln"})";
            return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body};
        },
        TlsFiles{ca.server_chain.string(), ca.server_key.string()});
    // url("") gives the base address without a path, so the endpoint has to be derived from it.
    setenv("TALVORO_TEST_API_BASE_URL", server.url("").c_str(), 1);
    setenv("TALVORO_TEST_UPDATE_PUBKEY", key.pubkey().c_str(), 1);
    // The server's certificate comes from this test authority, which the client has to be told to
    // trust.
    setenv("TALVORO_TEST_CA_FILE", ca.ca_certificate.c_str(), 1);

    auto plugins = framework_plugins();
    std::vector<std::string> keys;
    for (const auto& p : plugins) keys.push_back(p.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"opener", "fs", "process", "http", "os", "shell", "updater"}));
    auto [fake, app] = make_fake_app();
    // back() is the updater only because of the order checked above.
    auto r = call_plugin(plugins.back(), fake, "check");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value()["version"], "1.4.0");
    EXPECT_EQ(r.value()["currentVersion"], "1.0.0");
    // The plugins not built yet know no command.
    EXPECT_EQ(call_plugin(plugins[1], fake, "read_text_file").text, "<not found>");
    // Plain http is refused, so the opener in this list comes with its own address limits.
    auto refused = call_plugin(plugins[0], fake, "open_url", {{"url", "http://docs.example"}});
    EXPECT_EQ(refused.text, "Not allowed to open url http://docs.example");
}

}  // namespace
}  // namespace talvoro
