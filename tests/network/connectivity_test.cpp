// test_api_endpoint and check_connectivity against scripted servers on 127.0.0.1.

#include "commands/network.hpp"
#include "network/fake_http_server.hpp"
#include "support/run_task.hpp"
#include "services/http_probe/http_probe.hpp"
#include "state/time.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace talvoro {
namespace {

using testing::FakeHttpServer;
using testing::Reply;
using namespace std::chrono_literals;

Reply script(const std::string& path) {
    if (path == "/status/200") return FakeHttpServer::status(200, "OK");
    if (path == "/status/404") return FakeHttpServer::status(404, "Not Found");
    if (path == "/status/503" || path == "/health") return FakeHttpServer::status(503, "Service Unavailable");
    if (path == "/silent") return {"", true};
    // Headers of a long body, a few bytes of it, then nothing more.
    if (path == "/stalled-body") return {"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nabc", true};
    if (path == "/continue") return {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n"};
    if (path == "/to-file") return FakeHttpServer::redirect("file:///etc/hostname");
    if (path == "/bad-location") return FakeHttpServer::redirect("http://[::1");
    if (path.starts_with("/redirect/")) {
        int left = std::stoi(path.substr(10));
        if (left == 0) return FakeHttpServer::status(200, "OK");
        return FakeHttpServer::redirect("/redirect/" + std::to_string(left - 1));
    }
    return FakeHttpServer::status(500, "Unexpected");
}

class Connectivity : public ::testing::Test {
protected:
    void SetUp() override {
        // Loopback only: no proxy may take these requests elsewhere.
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        std::tie(fake, app) = testing::make_fake_app();
    }

    testing::CallResult probe_endpoint(const std::string& endpoint) {
        auto r =
            testing::call_command(app, "test_api_endpoint", nlohmann::json{{"endpoint", endpoint}}.dump(), "main", 30s);
        EXPECT_TRUE(r.has_value());
        return r.value_or(testing::CallResult{});
    }

    static std::string unreachable(const std::string& endpoint) {
        return nlohmann::ordered_json{
            {"endpoint", endpoint}, {"is_reachable", false}, {"response_time_ms", nullptr}, {"status_code", nullptr}}
            .dump();
    }

    FakeHttpServer server{script};
    std::shared_ptr<testing::FakeApp> fake;
    kestrel::AppHandle app;
};

TEST_F(Connectivity, AnyHttpStatusIsReachable) {
    struct Case {
        const char* path;
        int status;
        const char* why;
    };
    const Case cases[] = {
        {"/status/200", 200, "plain success"},
        {"/status/404", 404, "an error status still proves the server answers"},
        {"/status/503", 503, "likewise"},
        {"/stalled-body", 200, "the body is never waited for"},
        {"/continue", 204, "an interim 1xx answer is not the final one"},
        {"/redirect/10", 200, "ten redirects are followed"},
        {"/bad-location", 302, "a Location that is no address is not followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string endpoint = server.url(c.path);
        auto r = probe_endpoint(endpoint);
        ASSERT_TRUE(r.ok) << r.text;
        auto v = r.ordered();
        std::vector<std::string> keys;
        for (auto& [k, _] : v.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"endpoint", "is_reachable", "response_time_ms", "status_code"}));
        EXPECT_EQ(v["endpoint"], endpoint);
        EXPECT_EQ(v["is_reachable"], true);
        EXPECT_TRUE(v["response_time_ms"].is_number_unsigned());
        EXPECT_EQ(v["status_code"], c.status);
    }
}

TEST_F(Connectivity, FailuresAreReportedInsideTheResult) {
    struct Case {
        std::string endpoint;
        const char* why;
    };
    const Case cases[] = {
        {server.url("/redirect/11"), "one redirect more than the limit"},
        {server.url("/to-file"), "a redirect may not leave http and https"},
        {fmt::format("http://127.0.0.1:{}/", testing::refused_port()), "nothing listens"},
        {"not a url", "not an address"},
        {"", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto r = probe_endpoint(c.endpoint);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, unreachable(c.endpoint));
    }
}

TEST_F(Connectivity, OnlyHttpAndHttpsAddressesAreFetched) {
    const std::string hostport = fmt::format("127.0.0.1:{}", server.port());
    const std::string cases[] = {
        "file:///etc/hostname",
        "ftp://" + hostport + "/status/200",
        "gopher://" + hostport + "/status/200",
        // No guessing of a scheme the caller did not write.
        hostport + "/status/200",
    };
    for (const auto& endpoint : cases) {
        SCOPED_TRACE(endpoint);
        auto r = probe_endpoint(endpoint);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, unreachable(endpoint));
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Connectivity, CertificatesAreChecked) {
    FakeHttpServer tls_server(script, /*tls=*/true);
    const std::string endpoint = tls_server.url("/status/200");
    auto r = probe_endpoint(endpoint);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, unreachable(endpoint));
    EXPECT_GE(tls_server.connections(), 1);
    EXPECT_EQ(tls_server.requests(), 0);
}

TEST_F(Connectivity, ArgumentMustBeAString) {
    auto r = testing::call_command(app, "test_api_endpoint", R"({"endpoint":5})");
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->text,
              "invalid args `endpoint` for command `test_api_endpoint`: invalid type: integer `5`, expected a string");
}

TEST_F(Connectivity, SilentServerTimesOut) {
    // The time-out bounds the wait for the headers; a short one keeps the test short.
    auto reached = testing::run_task(http_probe::probe(server.url("/silent"), 300ms));
    EXPECT_FALSE(reached.has_value());
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(Connectivity, HealthEndpointAnswering503IsConnected) {
    auto before = utc_now();
    auto r = testing::run_task(network::check_connectivity_of(server.url(""), network::kHealthTimeout));
    auto after = utc_now();
    ASSERT_TRUE(r.ok());
    auto v = nlohmann::ordered_json::parse(r->text());
    std::vector<std::string> keys;
    for (auto& [k, _] : v.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"is_connected", "latency_ms", "last_check"}));
    EXPECT_EQ(v["is_connected"], true);
    EXPECT_TRUE(v["latency_ms"].is_number_unsigned());
    const std::string last_check = v["last_check"];
    EXPECT_TRUE(last_check.ends_with("Z")) << last_check;
    auto t = parse_rfc3339(last_check);
    ASSERT_TRUE(t.has_value()) << last_check;
    EXPECT_GE(*t, before);
    EXPECT_LE(*t, after);
}

TEST_F(Connectivity, HealthEndpointUnreachableIsNotConnected) {
    auto r = testing::run_task(network::check_connectivity_of(
        fmt::format("http://127.0.0.1:{}", testing::refused_port()), network::kHealthTimeout));
    ASSERT_TRUE(r.ok());
    auto v = nlohmann::json::parse(r->text());
    EXPECT_EQ(v["is_connected"], false);
    EXPECT_TRUE(v["latency_ms"].is_null());
}

TEST_F(Connectivity, CheckConnectivityProbesTheConfiguredHealthAddress) {
    std::mutex mutex;
    std::vector<std::string> paths;
    FakeHttpServer health([&](const std::string& path) {
        std::lock_guard lock(mutex);
        paths.push_back(path);
        return FakeHttpServer::status(503, "Service Unavailable");
    });
    setenv("TALVORO_TEST_API_BASE_URL", health.url("/").c_str(), 1);
    auto r = testing::call_command(app, "check_connectivity", "{}", "main", 30s);
    unsetenv("TALVORO_TEST_API_BASE_URL");
    ASSERT_TRUE(r.has_value() && r->ok);
    EXPECT_EQ(r->value()["is_connected"], true);
    std::lock_guard lock(mutex);
    EXPECT_EQ(paths, std::vector<std::string>{"/health"});
}

// The commands' own time-outs against a server that accepts the connection and never answers.
TEST_F(Connectivity, SilentServersAreGivenUpAfterEachCommandsTimeOut) {
    FakeHttpServer silent([](const std::string&) { return Reply{"", true}; });

    setenv("TALVORO_TEST_API_BASE_URL", silent.url("").c_str(), 1);
    auto start = std::chrono::steady_clock::now();
    auto r = testing::call_command(app, "check_connectivity", "{}", "main", 60s);
    auto waited = std::chrono::steady_clock::now() - start;
    unsetenv("TALVORO_TEST_API_BASE_URL");
    ASSERT_TRUE(r.has_value() && r->ok);
    EXPECT_EQ(r->value()["is_connected"], false);
    EXPECT_TRUE(r->value()["latency_ms"].is_null());
    // libcurl times out on its own millisecond clock, which can end a hair before ours.
    constexpr auto slack = std::chrono::milliseconds(100);
    EXPECT_GE(waited, network::kHealthTimeout - slack);
    EXPECT_LT(waited, network::kEndpointTimeout) << "the health check waits less than a probe";

    const std::string endpoint = silent.url("/silent");
    start = std::chrono::steady_clock::now();
    auto probed = probe_endpoint(endpoint);
    waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(probed.ok) << probed.text;
    EXPECT_EQ(probed.text, unreachable(endpoint));
    EXPECT_GE(waited, network::kEndpointTimeout - slack);
    EXPECT_EQ(silent.requests(), 2);
}

}  // namespace
}  // namespace talvoro
