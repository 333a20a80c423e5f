#include <kestrel/ipc.hpp>
#include <kestrel/opener.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace {

using nlohmann::json;

// The scope the app's capabilities give the opener.
kestrel::Scope web_and_mail() {
    kestrel::Scope s;
    for (const char* p : {"mailto:*", "tel:*", "http://*", "https://*"}) s.allow.push_back(json{{"url", p}});
    return s;
}

TEST(OpenerScopeTest, AdmitsOnlyTheGrantedSchemes) {
    const std::pair<const char*, bool> cases[] = {
        {"https://docs.talvoro.example/help?x=1#y", true},
        {"http://example.com", true},
        {"mailto:help@talvoro.example", true},
        {"tel:+441234", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"HTTPS://example.com/", false},  // patterns match as written
        {"https:example.com", false},
        {"", false},
        {"kestrel://localhost/index.html", false},
    };
    auto scope = web_and_mail();
    for (const auto& [url, allowed] : cases) EXPECT_EQ(kestrel::opener_scope_allows(scope, url), allowed) << url;

    scope.deny.push_back(json{{"url", "https://blocked.example/*"}});
    EXPECT_FALSE(kestrel::opener_scope_allows(scope, "https://blocked.example/page"));
    // A scope without entries admits nothing.
    EXPECT_FALSE(kestrel::opener_scope_allows(kestrel::Scope{}, "https://example.com/"));
    EXPECT_FALSE(kestrel::opener_scope_allows(scope, std::string("https://a\0b", 11)));
}

struct Call {
    bool known;
    std::string answer;  // "ok:<json>" or "err:<text>"
};

// Sends one command to the plugin and gives back its answer as text. When the plugin does not know
// the command, `known` is false and no answer is waited for.
Call open(const kestrel::Plugin& plugin, const std::string& command, json args) {
    // Shared with the responder's callback, so the promise still exists if an answer comes after
    // this function has given up waiting.
    auto answered = std::make_shared<std::promise<std::string>>();
    kestrel::Invocation inv;
    inv.command = command;
    inv.payload = std::move(args);
    inv.responder = kestrel::Responder("plugin:opener|" + command, [answered](bool ok, std::string text) {
        answered->set_value((ok ? "ok:" : "err:") + text);
    });
    inv.scope = std::make_shared<const kestrel::Scope>(web_and_mail());
    bool known = plugin.handle(inv);
    if (!known) return {false, ""};
    auto f = answered->get_future();
    // The limit turns a missing answer into a failed comparison, where a plain get would hang the
    // test run.
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {true, "no answer"};
    return {true, f.get()};
}

TEST(OpenerPluginTest, OpensWhatTheScopeAdmitsAndNothingElse) {
    std::mutex m;
    std::vector<std::string> opened;
    // The lock guards `opened` in case the plugin calls back on a thread other than the test's. An
    // address containing "broken" is recorded before the failure is returned, so it counts as
    // having reached the opener.
    auto plugin = kestrel::opener_plugin([&](const std::string& url) -> kestrel::Result<void> {
        std::lock_guard lock(m);
        opened.push_back(url);
        if (url.find("broken") != std::string::npos) return kestrel::make_error("Failed to open url " + url + ": no handler");
        return kestrel::success();
    });
    EXPECT_EQ(open(plugin, "open_url", {{"url", "https://docs.talvoro.example/"}}).answer, "ok:null");
    EXPECT_EQ(open(plugin, "open_url", {{"url", "file:///etc/passwd"}}).answer,
              "err:Not allowed to open url file:///etc/passwd");
    // The address itself is within the scope; naming a program in `with` is what gets it refused.
    EXPECT_EQ(open(plugin, "open_url", {{"url", "https://x.example/"}, {"with", "xterm"}}).answer,
              "err:Not allowed to open url https://x.example/ with xterm");
    EXPECT_EQ(open(plugin, "open_url", {{"url", "https://broken.example/"}}).answer,
              "err:Failed to open url https://broken.example/: no handler");
    EXPECT_EQ(open(plugin, "open_url", {{"url", 5}}).answer, "err:plugin:opener|open_url expects `url` to be a string");
    EXPECT_EQ(open(plugin, "open_url", json::array()).answer, "err:plugin:opener|open_url expects an object of arguments");
    EXPECT_FALSE(open(plugin, "open_path", {{"path", "/"}}).known);
    std::lock_guard lock(m);
    // Two entries for six open_url calls: the refused and the malformed ones never reached the
    // callback.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://docs.talvoro.example/", "https://broken.example/"}));
}

}  // namespace
