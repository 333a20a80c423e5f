/*
 * Checks what AccessPolicy decides about page addresses and command calls: is_local says whether a
 * page belongs to the app, check whether a page and window may run a command, and may_navigate
 * whether the view may go to an address. The larger tests loop over tables whose rows carry the
 * expected answer and a reason that is printed when a row fails. Each test builds its own policy,
 * so no state passes between tests and their order does not matter.
 */
#include "access.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using kestrel::detail::AccessPolicy;

AccessPolicy make_policy(std::string dev_url = "") {
    kestrel::Capabilities caps;
    caps.local_commands = {"plugin:updater|check", "plugin:fs|read"};
    caps.remote_commands = {"plugin:updater|check"};
    caps.remote_origins = {"http://localhost:14920"};
    caps.windows = {"main"};
    return AccessPolicy("kestrel", {"preview"}, std::move(dev_url), caps);
}

// Two tests share this row type: the field local holds the expected is_local answer in one and the
// expected may_navigate answer in the other.
struct PageCase {
    const char* url;
    bool local;
    const char* why;
};

TEST(AccessPolicyTest, ClassifiesPagesFromTheirAddress) {
    auto policy = make_policy("http://localhost:1420/");
    const PageCase cases[] = {
        {"kestrel://localhost/index.html", true, "the app's own scheme on localhost"},
        {"KESTREL://LOCALHOST/x", true, "scheme and host ignore case"},
        {"kestrel://evil.example/index.html", false, "the app's scheme on another host"},
        {"preview://localhost/live.jpg", true, "a registered custom scheme"},
        {"preview://anything/else", true, "a registered scheme on any host"},
        {"http://localhost:1420/", true, "the development address"},
        {"http://localhost:1420/deep/page?q=1#f", true, "under the development address"},
        {"http://localhost:1421/", false, "another port"},
        {"https://localhost:1420/", false, "https is another origin"},
        {"http://127.0.0.1:1420/", false, "the same machine by another name"},
        {"http://localhost:14920/", false, "the remote origin is not local"},
        {"about:blank", false, "a blank page"},
        {"", false, "no address"},
        {"not a url", false, "garbage"},
    };
    for (const auto& c : cases) EXPECT_EQ(policy.is_local(c.url), c.local) << c.why << ": " << c.url;
}

TEST(AccessPolicyTest, DevelopmentAddressIsLocalOnlyWhenSet) {
    EXPECT_FALSE(make_policy().is_local("http://localhost:1420/"));
    // The base is given without its trailing slash here and still covers /index.html.
    EXPECT_TRUE(make_policy("http://localhost:1420").is_local("http://localhost:1420/index.html"));
    // The path of the development address counts too: with /app/ as the base, /other on the same
    // host and port stays outside.
    EXPECT_FALSE(make_policy("http://localhost:1420/app/").is_local("http://localhost:1420/other"));
}

struct CallCase {
    const char* command;
    const char* url;
    const char* window;
    bool admitted;
    const char* why;
};

TEST(AccessPolicyTest, DecidesEachCall) {
    auto policy = make_policy();
    const CallCase cases[] = {
        {"retrieve_jwt_token", "kestrel://localhost/index.html", "main", true, "own command, local page"},
        {"retrieve_jwt_token", "kestrel://localhost/index.html", "other", true, "own commands ignore the window"},
        {"retrieve_jwt_token", "http://localhost:14920/", "main", false, "own command, remote origin"},
        {"retrieve_jwt_token", "https://example.com/", "main", false, "own command, any remote page"},
        {"plugin:updater|check", "kestrel://localhost/", "main", true, "granted to local pages"},
        {"plugin:updater|check", "http://localhost:14920/a/b?c#d", "main", true, "remote origin, any path"},
        {"plugin:updater|check", "https://localhost:14920/", "main", false, "remote origin over https"},
        {"plugin:updater|check", "http://127.0.0.1:14920/", "main", false, "remote origin by address"},
        {"plugin:updater|check", "http://localhost:14921/", "main", false, "remote origin, other port"},
        {"plugin:updater|check", "kestrel://localhost/", "second", false, "window not in the grant"},
        {"plugin:fs|read", "kestrel://localhost/", "main", true, "local-only grant, local page"},
        {"plugin:fs|read", "http://localhost:14920/", "main", false, "local-only grant, remote origin"},
        {"plugin:process|exit", "kestrel://localhost/", "main", false, "not granted at all"},
        {"plugin:updater|CHECK", "kestrel://localhost/", "main", false, "names are case-sensitive"},
    };
    for (const auto& c : cases) {
        // An empty result means the call is admitted; otherwise it holds the refusal text, hence
        // the negation in the next check.
        auto refusal = policy.check(c.command, c.url, c.window);
        EXPECT_EQ(!refusal.has_value(), c.admitted) << c.why;
        if (refusal) {
            EXPECT_EQ(*refusal, std::string("Command ") + c.command + " not allowed by ACL") << c.why;
        }
    }
}

TEST(AccessPolicyTest, NavigationStaysOnTheAppsOwnPages) {
    auto policy = make_policy("http://localhost:1420/");
    const PageCase cases[] = {
        {"kestrel://localhost/index.html", true, "the app's own origin"},
        {"kestrel://localhost/test-runner.html?x#y", true, "any page of it"},
        {"http://localhost:1420/login", true, "the development address"},
        {"about:blank", true, "an empty frame"},
        {"about:srcdoc", true, "an inline frame"},
        {"kestrel://evil.example/", false, "the app's scheme on another host"},
        {"preview://localhost/live.jpg", false, "a custom scheme serves resources, not pages"},
        {"http://localhost:14920/", false, "the loopback origin"},
        {"http://127.0.0.1:8080/", false, "a local server"},
        {"https://example.com/", false, "the web"},
        {"data:text/html,<p>x</p>", false, "a data page"},
        {"javascript:alert(1)", false, "a script address"},
        {"", false, "nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(policy.may_navigate(c.url), c.local) << c.why << ": " << c.url;
    EXPECT_FALSE(make_policy().may_navigate("http://localhost:1420/"));
}

// Command and page are the same in both calls, so the window label alone decides: tool-* matches
// tool-1 but not main.
TEST(AccessPolicyTest, WindowPatternsAreGlobs) {
    kestrel::Capabilities caps;
    caps.local_commands = {"plugin:a|b"};
    caps.windows = {"tool-*"};
    AccessPolicy policy("kestrel", {}, "", caps);
    EXPECT_FALSE(policy.check("plugin:a|b", "kestrel://localhost/", "tool-1").has_value());
    EXPECT_TRUE(policy.check("plugin:a|b", "kestrel://localhost/", "main").has_value());
}

}  // namespace
