// The app's capabilities as kestrel's access check applies them to every call.
#include "config/capabilities.hpp"

#include "access.hpp"

#include <gtest/gtest.h>

namespace {

using kestrel::detail::AccessPolicy;

AccessPolicy app_policy() { return AccessPolicy("kestrel", {"preview"}, "", talvoro::app_capabilities()); }

const char* entry = "kestrel://localhost/index.html";

TEST(CapabilitiesTest, GrantsExactlyThePluginCommandsThePagesCall) {
    auto caps = talvoro::app_capabilities();
    EXPECT_EQ(caps.local_commands,
              (std::set<std::string>{"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
                                     "plugin:process|restart", "plugin:opener|open_url", "plugin:event|listen",
                                     "plugin:event|unlisten", "plugin:event|emit"}));
    EXPECT_TRUE(caps.remote_commands.empty());
    EXPECT_TRUE(caps.remote_origins.empty());
    EXPECT_EQ(caps.windows, std::set<std::string>{"main"});
    auto policy = app_policy();
    for (const auto& name : caps.local_commands) EXPECT_FALSE(policy.check(name, entry, "main")) << name;
}

struct CallCase {
    const char* command;
    const char* page;
    const char* window;
    bool admitted;
    const char* why;
};

TEST(CapabilitiesTest, RefusesEverythingElseWithTheExactText) {
    const CallCase cases[] = {
        {"plugin:process|exit", entry, "main", false, "the app can restart, not end"},
        {"plugin:os|hostname", entry, "main", false, "no OS information"},
        {"plugin:opener|open_path", entry, "main", false, "addresses, not paths"},
        {"plugin:shell|kill", entry, "main", false, "no shell"},
        {"plugin:shell|spawn", entry, "main", false, "language servers start natively"},
        {"plugin:shell|execute", entry, "main", false, "no shell"},
        {"plugin:window|set_fullscreen", entry, "main", false, "full screen is a native command"},
        {"plugin:fs|read_text_file", entry, "main", false, "no file access"},
        {"plugin:fs|write_text_file", entry, "main", false, "nothing written under the language-server folder"},
        {"plugin:fs|scope-app-index", entry, "main", false, "no file scope names"},
        {"plugin:http|fetch", entry, "main", false, "no downloads"},
        {"plugin:updater|download_and_install", entry, "main", false, "the web interface downloads, then installs"},
        {"plugin:event|emit_to", entry, "main", false, "not called by the web interface"},
        {"plugin:updater|check", entry, "second", false, "plugin grants are for the window main"},
        {"retrieve_jwt_token", entry, "second", true, "own commands: any window of a local page"},
        {"start_monitoring", entry, "main", true, "own names pass; the dispatcher answers not found"},
        {"retrieve_jwt_token", "preview://localhost/live.jpg", "main", true, "the image scheme is local"},
        // The loopback origin of port 14920 gets no grant at all.
        {"plugin:updater|check", "http://localhost:14920/any/path?q#f", "main", false, "loopback origin"},
        {"retrieve_jwt_token", "http://localhost:14920/", "main", false, "loopback origin, own command"},
        {"plugin:event|listen", "http://localhost:14920/", "main", false, "loopback origin, events"},
        {"plugin:updater|check", "http://127.0.0.1:14920/", "main", false, "another name for it"},
        {"plugin:updater|check", "https://localhost:14920/", "main", false, "over https"},
        {"plugin:updater|check", "http://localhost:1420/", "main", false, "the development address of a release"},
        {"store_jwt_token", "https://example.com/", "main", false, "any remote page"},
    };
    auto policy = app_policy();
    for (const auto& c : cases) {
        auto refusal = policy.check(c.command, c.page, c.window);
        EXPECT_EQ(!refusal, c.admitted) << c.why;
        if (refusal) {
            EXPECT_EQ(*refusal, std::string("Command ") + c.command + " not allowed by ACL") << c.why;
        }
    }
}

}  // namespace
