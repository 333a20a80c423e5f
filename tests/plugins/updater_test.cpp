// The self-update plugin against a local TLS server whose certificate a test CA signed: check, download with its
// progress channel, and install with the signature check, into a temporary program file.

#include "network/fake_http_server.hpp"
#include "plugins/plugin_call.hpp"
#include "plugins/signing_tools.hpp"

#include <kestrel/plugins/updater.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <random>

namespace talvoro {
namespace {

using namespace talvoro::testing;
using nlohmann::json;

// The length is counted from `body`, so binary content with NUL bytes is served whole.
std::string http_ok(const std::string& body, const std::string& type = "application/octet-stream") {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Splits `body` into chunks of at most `piece` bytes, each led by its size in hexadecimal: a piece
// of 50000 bytes is announced as "c350". The zero-sized chunk at the end marks the body as
// complete. `piece` must be above zero, or the loop would not advance.
std::string chunked(const std::string& body, std::size_t piece) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (std::size_t i = 0; i < body.size(); i += piece) {
        std::string part = body.substr(i, piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string random_bytes(std::size_t n) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(42);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}

// Each test gets its own TLS server, route table and program file, while the keys and certificates
// are made once for the whole suite because that means running external tools. A test sets routes
// and `config` first and then calls `plugin()`, which builds the plugin from `config` as it stands
// at that moment.
class Updater : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A proxy set in the environment could draw the requests away from the local server.
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        // The folder comes first because the CA and both key pairs write their files into it.
        keys_dir = new TempDir();
        ca = new TestCa(make_test_ca(keys_dir->path()));
        key = new MinisignKey(make_minisign_key(keys_dir->path(), "release"));
        other_key = new MinisignKey(make_minisign_key(keys_dir->path(), "other"));
    }
    static void TearDownTestSuite() {
        delete other_key;
        delete key;
        delete ca;
        delete keys_dir;
    }

    // Tests that loop over cases call this again to start each case afresh: it makes a new fake
    // app, restores the program file and resets the settings that cases change. It leaves `routes`
    // alone, so replies set by an earlier case stay until they are replaced.
    void SetUp() override {
        std::tie(fake, std::ignore) = make_fake_app();
        target = dir / "talvoro-proctor";
        write_file(target, "the installed program");
        // The install test expects this mode on the new program file as well.
        chmod(target.c_str(), 0755);
        config.endpoints = {server.url("/updates/latest")};
        config.pubkey = key->pubkey();
        config.ca_file = ca->ca_certificate.string();
        config.target = target;
        config.connect_timeout = std::chrono::seconds(5);
        config.check_timeout = std::chrono::seconds(10);
    }

    void route(const std::string& path, std::string reply) {
        // The server's handler reads `routes` under the same mutex, so a reply can be swapped
        // while the server is running.
        std::lock_guard lock(mutex);
        routes[path] = std::move(reply);
    }

    // The manifest offers `version`, whose package is served at /package.
    void offer(const std::string& version, const std::string& signature, json extra = json::object()) {
        json m{{"version", version}, {"url", server.url("/package")}, {"signature", signature}};
        // Members of `extra` are added to the manifest and replace those of the same name.
        m.update(extra);
        route("/updates/latest", http_ok(m.dump(), "application/json"));
    }

    kestrel::Plugin plugin() { return kestrel::updater_plugin(config); }

    // Check, expecting an offer; returns its id.
    std::uint64_t offered_id(const kestrel::Plugin& p) {
        auto r = call_plugin(p, fake, "check");
        EXPECT_TRUE(r.ok) << r.text;
        // An expectation does not stop the test, so a refused check or a "null" answer returns 0
        // here rather than reading a member that is not there.
        if (!r.ok || !r.value().is_object()) return 0;
        return r.value()["id"].get<std::uint64_t>();
    }

    PluginAnswer download(const kestrel::Plugin& p, std::uint64_t id, std::uint64_t channel = 7) {
        return call_plugin(p, fake, "download", json{{"id", id}, {"onEvent", channel_arg(channel)}});
    }

    void expect_target_untouched() {
        EXPECT_EQ(read_file(target), "the installed program");
        // The one entry allowed is the program file itself, so a test that uses this must not put
        // files of its own into `dir`.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a stray file was left";
    }

    static inline TempDir* keys_dir = nullptr;
    static inline TestCa* ca = nullptr;
    static inline MinisignKey* key = nullptr;
    static inline MinisignKey* other_key = nullptr;

    std::mutex mutex;
    std::map<std::string, std::string> routes;
    // `mutex` and `routes` are declared above the server because the handler uses both: they are
    // built before it and destroyed after it. The certificate paths come from `ca`, which the
    // suite setup has filled before any fixture object is built.
    FakeHttpServer server{[this](const std::string& path) -> Reply {
                              std::lock_guard lock(mutex);
                              auto it = routes.find(path);
                              if (it == routes.end()) return FakeHttpServer::status(404, "Not Found");
                              return {it->second};
                          },
                          TlsFiles{ca->server_chain.string(), ca->server_key.string()}};
    std::shared_ptr<FakeApp> fake;
    TempDir dir;
    std::filesystem::path target;
    kestrel::UpdaterConfig config;
};

TEST_F(Updater, NoUpdateUnlessTheOfferedVersionIsNewer) {
    auto p = plugin();
    // The running version is 1.0.0. A release candidate of it ranks lower and build metadata does
    // not count, so "1.0.0-rc.1" and "1.0.0+build.7" are no updates either; only a strictly higher
    // version is offered.
    for (const char* version : {"1.0.0", "0.9.9", "1.0.0-rc.1", "1.0.0+build.7", "0.0.1"}) {
        offer(version, "c2ln");
        auto r = call_plugin(p, fake, "check");
        ASSERT_TRUE(r.ok) << version << ": " << r.text;
        EXPECT_EQ(r.text, "null") << version;
    }
    // A server may also say that there is no update with status 204 and no manifest at all.
    route("/updates/latest", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    auto none = call_plugin(p, fake, "check");
    ASSERT_TRUE(none.ok) << none.text;
    EXPECT_EQ(none.text, "null");
}

TEST_F(Updater, ANewerVersionIsOfferedAsAHandle) {
    auto p = plugin();
    offer("1.2.0", "c2ln", {{"notes", "Faster start.\nFixes."}, {"date", "2025-06-01T12:00:00Z"}});
    auto r = call_plugin(p, fake, "check");
    ASSERT_TRUE(r.ok) << r.text;
    // The ordered parser keeps the members as they were sent, so the comparison below covers their
    // order too. The id is taken out first because its value is not fixed.
    auto handle = nlohmann::ordered_json::parse(r.text);
    ASSERT_TRUE(handle["id"].is_number_unsigned()) << r.text;
    handle.erase("id");
    EXPECT_EQ(
        handle.dump(),
        R"({"version":"1.2.0","currentVersion":"1.0.0","date":"2025-06-01T12:00:00Z","body":"Faster start.\nFixes."})");
    // Without notes and date; a second check gives a handle of its own.
    offer("1.0.1", "c2ln");
    auto bare = call_plugin(p, fake, "check");
    ASSERT_TRUE(bare.ok) << bare.text;
    // Members missing from the manifest reach the page as null instead of being left out.
    EXPECT_EQ(bare.value()["body"], nullptr);
    EXPECT_EQ(bare.value()["date"], nullptr);
    EXPECT_NE(bare.value()["id"], r.value()["id"]);
}

TEST_F(Updater, ACheckThatCannotTrustOrReadTheAnswerIsRefused) {
    // This server's certificate does not come from the test CA. Its "{}" would be refused for the
    // missing version if it were ever read, so the error "cannot fetch" shows that the connection
    // itself was turned down.
    FakeHttpServer self_signed([](const std::string&) { return Reply{http_ok("{}")}; }, true);
    struct Case {
        const char* name;
        // Runs after `SetUp` and before the plugin is built, so it may change routes as well as
        // settings.
        std::function<void()> arrange;
        const char* error;
    };
    const Case cases[] = {
        {"manifest not JSON", [&] { route("/updates/latest", http_ok("<html>")); }, "invalid update manifest"},
        {"version missing", [&] { route("/updates/latest", http_ok(R"({"url":"https://x/p","signature":"s"})")); },
         "`version` is missing"},
        {"http package address",
         [&] {
             route("/updates/latest",
                   http_ok(json{{"version", "2.0.0"}, {"url", "http://127.0.0.1/p"}, {"signature", "s"}}.dump()));
         },
         "not an https address"},
        {"server error", [&] { route("/updates/latest", FakeHttpServer::status(500, "Oops").bytes); },
         "answered HTTP 500"},
        {"manifest missing", [&] { routes.erase("/updates/latest"); }, "answered HTTP 404"},
        {"certificate of no trusted CA", [&] { config.endpoints = {self_signed.url("/updates/latest")}; },
         "cannot fetch"},
        {"endpoint unreachable",
         [&] { config.endpoints = {"https://127.0.0.1:" + std::to_string(refused_port()) + "/updates/latest"}; },
         "cannot fetch"},
        {"http endpoint", [&] { config.endpoints = {"http://127.0.0.1:" + std::to_string(server.port()) + "/u"}; },
         "not an https address"},
        {"no endpoint", [&] { config.endpoints.clear(); }, "no update endpoint is configured"},
        {"no public key", [&] { config.pubkey.clear(); }, "the update public key is not usable"},
    };
    for (const auto& c : cases) {
        // Undoes the settings of the case before. The route erased by "manifest missing" stays
        // erased, yet the last case still expects the complaint about the public key, so that one
        // comes out ahead of a 404.
        SetUp();
        c.arrange();
        auto r = call_plugin(plugin(), fake, "check");
        ASSERT_FALSE(r.ok) << c.name << ": " << r.text;
        // `rfind` with position 0 looks only at the start of the text, which makes this a test for
        // the prefix.
        EXPECT_EQ(r.text.rfind("update check failed: ", 0), 0u) << c.name << ": " << r.text;
        EXPECT_NE(r.text.find(c.error), std::string::npos) << c.name << ": " << r.text;
    }
}

TEST_F(Updater, ALaterEndpointServesWhenAnEarlierOneFails) {
    offer("1.1.0", "c2ln");
    // Nothing listens at the first address, so the version can only have come from the second.
    config.endpoints = {"https://127.0.0.1:" + std::to_string(refused_port()) + "/updates/latest",
                        server.url("/updates/latest")};
    auto r = call_plugin(plugin(), fake, "check");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value()["version"], "1.1.0");
}

TEST_F(Updater, DownloadReportsStartedProgressAndFinishedBeforeItAnswers) {
    const std::string package = random_bytes(700000);
    for (bool is_chunked : {false, true}) {
        // Puts the old program back, so that the second round cannot pass on the file installed by
        // the first.
        SetUp();
        auto p = plugin();
        offer("1.1.0", key->sign(package));
        // The chunked reply cuts 700000 bytes into 14 chunks of 50000 and carries no total length.
        route("/package", is_chunked ? chunked(package, 50000) : http_ok(package));
        auto id = offered_id(p);
        // Only messages from this index on belong to the download.
        auto before = fake->channel_messages().size();
        auto r = download(p, id, 41);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, "null");
        auto all = fake->channel_messages();
        std::vector<json> messages;
        for (std::size_t i = before; i < all.size(); ++i) {
            EXPECT_EQ(all[i].channel, 41u);
            EXPECT_EQ(all[i].window, "main");
            messages.push_back(all[i].value());
        }
        // The answer records how many messages had been sent before it. If that equals the final
        // total, "Finished" came before the answer.
        EXPECT_EQ(r.channel_messages_before, all.size()) << "a message came after the answer";
        ASSERT_GE(messages.size(), 3u);
        // Without a Content-Length the size is unknown in advance, and "Started" then reports
        // null.
        json length = is_chunked ? json(nullptr) : json(package.size());
        EXPECT_EQ(messages.front(), (json{{"event", "Started"}, {"data", {{"contentLength", length}}}}));
        EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
        // The pieces between the first and last message must add up to the package itself, so
        // chunk headers must not be counted. How many pieces there are depends on the transfer and
        // is left open.
        std::uint64_t sum = 0;
        for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
            ASSERT_EQ(messages[i]["event"], "Progress") << messages[i];
            sum += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
        }
        EXPECT_EQ(sum, package.size());
        EXPECT_GT(messages.size(), 3u) << "a package this size arrives in more than one piece";

        auto installed = call_plugin(p, fake, "install", json{{"id", id}});
        ASSERT_TRUE(installed.ok) << installed.text;
        EXPECT_EQ(installed.text, "null");
        EXPECT_EQ(read_file(target), package);
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        // The mode comes from the program that was replaced, as set in `SetUp`.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST_F(Updater, DownloadRefusals) {
    const std::string package = random_bytes(100000);
    struct Case {
        const char* name;
        std::string reply;  // served at /package
        const char* error;
    };
    // Two cases end too early. The first announces 100000 bytes and closes after 60000. The second
    // is cut at 70000 characters, inside the third chunk of 30000, so the closing zero chunk never
    // arrives. Both must count as failures and not as shorter packages.
    const Case cases[] = {
        {"truncated package",
         "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + package.substr(0, 60000), ""},
        {"truncated chunked package", chunked(package, 30000).substr(0, 70000), ""},
        {"package missing", FakeHttpServer::status(404, "Not Found").bytes, "answered HTTP 404"},
        {"redirect to http", FakeHttpServer::redirect("http://127.0.0.1:9/package").bytes, "cannot download"},
    };
    for (const auto& c : cases) {
        SetUp();
        auto p = plugin();
        offer("1.1.0", key->sign(package));
        route("/package", c.reply);
        auto id = offered_id(p);
        auto before = fake->channel_messages().size();
        auto r = download(p, id);
        ASSERT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.text.rfind("update download failed: ", 0), 0u) << c.name << ": " << r.text;
        EXPECT_NE(r.text.find(c.error), std::string::npos) << c.name << ": " << r.text;
        auto all = fake->channel_messages();
        // "Started" and "Progress" may have been sent before the failure; only "Finished" would be
        // a false report.
        for (std::size_t i = before; i < all.size(); ++i) EXPECT_NE(all[i].value()["event"], "Finished") << c.name;
        // A refused download leaves nothing to install.
        auto installed = call_plugin(p, fake, "install", json{{"id", id}});
        EXPECT_FALSE(installed.ok) << c.name;
        // The handle stays known, but the bytes received so far are dropped, so install answers as
        // if no download had been tried.
        EXPECT_EQ(installed.text, "nothing was downloaded for update " + std::to_string(id)) << c.name;
        expect_target_untouched();
    }
}

TEST_F(Updater, DownloadAndInstallNeedAKnownHandle) {
    auto p = plugin();
    offer("1.1.0", "c2ln");
    auto id = offered_id(p);
    // Only one handle was given out, so an id 100 higher belongs to no update.
    EXPECT_EQ(download(p, id + 100).text, "unknown update id " + std::to_string(id + 100));
    EXPECT_EQ(call_plugin(p, fake, "install", json{{"id", id + 100}}).text,
              "unknown update id " + std::to_string(id + 100));
    // A plain number is not a channel argument. Badly formed arguments are answered with the
    // command's name in front, unlike the messages about an unknown id or a missing download.
    auto no_channel = call_plugin(p, fake, "download", json{{"id", id}, {"onEvent", 5}});
    EXPECT_FALSE(no_channel.ok);
    EXPECT_EQ(no_channel.text, "plugin:updater|download: invalid channel argument");
    auto bad_id = call_plugin(p, fake, "install", json{{"id", "one"}});
    EXPECT_FALSE(bad_id.ok);
    EXPECT_EQ(bad_id.text, "plugin:updater|install expects `id` to be an update id");
    // The id is valid here, but `download` has not succeeded for it, which is an error of its own.
    auto nothing = call_plugin(p, fake, "install", json{{"id", id}});
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.text, "nothing was downloaded for update " + std::to_string(id));
    expect_target_untouched();
    // Checking, downloading and installing are separate commands; no command joins the last two.
    EXPECT_EQ(call_plugin(p, fake, "download_and_install").text, "<not found>");
}

TEST_F(Updater, NothingIsInstalledWithoutAValidSignatureUnderTheConfiguredKey) {
    const std::string package = random_bytes(50000);
    std::string flipped = package;
    // Flips a single bit and keeps the length, so a comparison of sizes would not notice the
    // change.
    flipped[1234] ^= 0x20;
    const std::string good = key->sign(package);
    struct Case {
        const char* name;
        std::string served, signature;
        const char* error;
    };
    // The cases break different links: the data, the signing key, the key id inside an otherwise
    // good signature, and the form of the signature. A changed key id is reported like a foreign
    // key, although the package and the signature bytes are the right ones.
    const Case cases[] = {
        {"one byte flipped", flipped, good, "does not match the data"},
        {"signed by another key", package, other_key->sign(package), "signed with another key"},
        {"wrong key id", package, with_other_key_id(good), "signed with another key"},
        {"not a signature", package, base64("nothing like a signature"), "invalid signature"},
    };
    for (const auto& c : cases) {
        SetUp();
        auto p = plugin();
        offer("1.1.0", c.signature);
        route("/package", http_ok(c.served));
        auto id = offered_id(p);
        auto r = download(p, id);
        // The download succeeds in all of these cases, since the signature is not judged until
        // install. A change that moved the check would have to move this expectation too.
        ASSERT_TRUE(r.ok) << c.name << ": " << r.text;
        auto installed = call_plugin(p, fake, "install", json{{"id", id}});
        ASSERT_FALSE(installed.ok) << c.name;
        EXPECT_EQ(installed.text.rfind("update install failed: ", 0), 0u) << c.name << ": " << installed.text;
        EXPECT_NE(installed.text.find(c.error), std::string::npos) << c.name << ": " << installed.text;
        // A refused install must leave the old program in place and no half-written file beside
        // it.
        expect_target_untouched();
    }
}

}  // namespace
}  // namespace talvoro
