// The upload family against a scripted server on 127.0.0.1, with the waits, the tick period and the time-outs
// scaled down.

#include "commands/upload.hpp"
#include "commands/upload_pass.hpp"
#include "network/fake_http_server.hpp"
#include "services/capture/data_url.hpp"
#include "support/fake_app.hpp"
#include "support/output_capture.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::Received;
using testing::Reply;

Reply status_reply(int code, std::string_view reason, std::string_view body = "",
                   std::string_view type = "text/plain") {
    return {fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", code,
                        reason, type, body.size(), body)};
}

upload::Timing fast_timing() {
    upload::Timing t;
    t.waits = {0ms, 20ms, 40ms};
    t.period = 60ms;
    t.limits.connect_timeout = 1s;
    t.limits.low_speed_time = 1s;
    return t;
}

class Upload : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        setenv("TALVORO_TEST_API_BASE_URL", server.url("").c_str(), 1);
        upload::set_timing(fast_timing());
        std::tie(fake, app) = testing::make_fake_app();
        app.manage(state);
    }
    void TearDown() override {
        worker_running = false;
        stop->raise();
        // The workers' loops end at their next wake-up; give them that moment.
        std::this_thread::sleep_for(100ms);
    }

    // The server's answer to each request; 201 unless a test says otherwise.
    void answer_with(std::function<Reply(const Received&)> f) {
        std::lock_guard lock(mutex);
        script = std::move(f);
    }

    void start_session(std::string token = "tok-123") {
        state->session->set(
            InterviewSession{"6f1c7a52-3c1d-4a7e-9d43-0b8f5a2e9c11", "ada@example.com", std::move(token)});
    }

    UploadItem item(std::string id, std::size_t size = 10, std::string type = "violation_screenshot_tab_switch") {
        UploadItem i;
        i.id = std::move(id);
        i.evidence_type = std::move(type);
        i.data = R"({"k":"v"})";
        i.timestamp = -1700000000123;
        i.size = size;
        return i;
    }

    void start_worker() {
        kestrel::Runtime::get().spawn(
            upload::upload_worker(app, state, upload::timing(), stop, [this] { return worker_running.load(); }));
    }

    testing::CallResult call(const std::string& name, const std::string& payload = "{}") {
        auto r = testing::call_command(app, name, payload, "main", 30s);
        EXPECT_TRUE(r.has_value());
        return r.value_or(testing::CallResult{});
    }

    std::mutex mutex;
    std::function<Reply(const Received&)> script = [](const Received&) { return status_reply(201, "Created"); };
    FakeHttpServer server{[this](const Received& r) {
        std::function<Reply(const Received&)> f;
        {
            std::lock_guard lock(mutex);
            f = script;
        }
        return f(r);
    }};
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::shared_ptr<testing::FakeApp> fake;
    kestrel::AppHandle app;
    std::shared_ptr<loop::StopSignal> stop = std::make_shared<loop::StopSignal>();
    std::atomic<bool> worker_running{true};
};

// Fails the first `failures` requests with 500 and the body oops, then answers 201.
std::function<Reply(const Received&)> failing_first(int failures) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    return [seen, failures](const Received&) {
        if (seen->fetch_add(1) < failures) return status_reply(500, "Internal Server Error", "oops");
        return status_reply(201, "Created");
    };
}

TEST_F(Upload, OneRequestCarriesTheExactUrlHeadersAndSortedBody) {
    start_session();
    ASSERT_TRUE(state->enqueue_upload(item("e-1")).ok());
    auto r = call("force_upload_queue");
    ASSERT_TRUE(r.ok) << r.text;
    const auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    const Received& q = got[0];
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.path, "/v1/interviews/6f1c7a52-3c1d-4a7e-9d43-0b8f5a2e9c11/evidence");
    EXPECT_EQ(q.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(q.header("Content-Type"), "application/json");
    EXPECT_EQ(q.header("X-Evidence-Type"), "violation_screenshot_tab_switch");
    EXPECT_EQ(q.header("X-Timestamp"), "-1700000000123");
    EXPECT_EQ(q.header("X-Retry-Count"), "0");
    const std::string data = R"({"k":"v"})";
    const std::string b64 = capture::base64(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    EXPECT_EQ(q.body, R"({"candidateEmail":"ada@example.com","data":")" + b64 +
                          R"(","evidenceId":"e-1","evidenceType":"violation_screenshot_tab_switch",)"
                          R"("interviewUuid":"6f1c7a52-3c1d-4a7e-9d43-0b8f5a2e9c11","size":10,)"
                          R"("timestamp":-1700000000123})");
    EXPECT_EQ(r.value()["successful_ids"], nlohmann::json::array({"e-1"}));
    EXPECT_EQ(state->upload_queue->size(), 0u);
}

TEST_F(Upload, RetriesUpToThreeAttemptsWithTheirLines) {
    start_session();
    const upload::Timing t = fast_timing();
    struct Case {
        int failures;
        bool ok;
        const char* line;  // a line the attempt writes, or "" for none to check
    };
    const Case cases[] = {
        {0, true, ""},
        {1, true, "[UPLOAD_RETRY] Item e-1 succeeded on retry attempt 2"},
        {2, true, "[UPLOAD_RETRY] Item e-1 succeeded on retry attempt 3"},
        {3, false,
         "[UPLOAD_RETRY] Item e-1 failed attempt 3 of 3: Upload failed with status 500 Internal Server "
         "Error: oops"},
    };
    int before = 0;
    for (const auto& c : cases) {
        answer_with(failing_first(c.failures));
        testing::StdoutCapture out;
        const auto start = std::chrono::steady_clock::now();
        auto r = testing::run_task(upload::upload_with_retry(item("e-1"), *state->get_current_session(), t));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.ok(), c.ok) << c.failures;
        const int sent = server.requests() - before;
        before = server.requests();
        EXPECT_EQ(sent, std::min(c.failures + 1, 3)) << c.failures;
        if (*c.line) {
            EXPECT_NE(out.text().find(c.line), std::string::npos) << out.text();
        }
        if (c.failures >= 1) {
            EXPECT_NE(out.text().find("[UPLOAD_RETRY] Retrying upload for item e-1 (attempt 2/3) after 2s delay"),
                      std::string::npos);
        }
        if (c.failures >= 2) {
            EXPECT_GE(took, 60ms) << "both waits, 20 and 40 ms scaled";
        }
        if (!c.ok) {
            EXPECT_EQ(r.message(),
                      "Upload failed after 3 attempts: Upload failed with status 500 Internal Server "
                      "Error: oops");
        }
    }
}

TEST_F(Upload, StatusTextsAndBodies) {
    start_session();
    const upload::Timing t = fast_timing();
    const std::string latin1 = "caf\xe9";
    const std::string big(100000, 'x');
    struct Case {
        Reply reply;
        std::string text;  // the attempt's error, "" for success
    };
    const Case cases[] = {
        {status_reply(204, "No Content"), ""},
        {FakeHttpServer::redirect("http://127.0.0.1:1/elsewhere"), "Upload failed with status 302 Found: "},
        {status_reply(404, "Not Found", "no such interview"),
         "Upload failed with status 404 Not Found: no such interview"},
        {status_reply(599, "Whatever"), "Upload failed with status 599 <unknown status code>: "},
        {status_reply(500, "Internal Server Error", latin1, "text/plain; charset=ISO-8859-1"),
         "Upload failed with status 500 Internal Server Error: caf\xc3\xa9"},
        {status_reply(500, "Internal Server Error", "\xff", "text/plain"),
         "Upload failed with status 500 Internal Server Error: \xef\xbf\xbd"},
        // The body is cut before it becomes text.
        {status_reply(500, "Internal Server Error", big),
         "Upload failed with status 500 Internal Server Error: " + big.substr(0, evidence_http::kBodyCap)},
    };
    for (const auto& c : cases) {
        answer_with([&c](const Received&) { return c.reply; });
        const int before = server.requests();
        auto r = testing::run_task(upload::upload_with_retry(item("e-1"), *state->get_current_session(), t));
        if (c.text.empty()) {
            EXPECT_TRUE(r.ok()) << r.message();
            EXPECT_EQ(server.requests() - before, 1);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.message(), "Upload failed after 3 attempts: " + c.text);
            EXPECT_EQ(server.requests() - before, 3) << "a redirect is never followed";
        }
    }
}

TEST_F(Upload, AnUntrustedCertificateIsANetworkErrorAndNothingIsSent) {
    FakeHttpServer tls_server([](const std::string&) { return status_reply(201, "Created"); }, true);
    setenv("TALVORO_TEST_API_BASE_URL", tls_server.url("").c_str(), 1);
    start_session();
    upload::Timing t = fast_timing();
    t.waits = {0ms, 0ms, 0ms};
    auto r = testing::run_task(upload::upload_with_retry(item("e-1"), *state->get_current_session(), t));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.message().starts_with("Upload failed after 3 attempts: Network error during upload: "))
        << r.message();
    EXPECT_EQ(tls_server.requests(), 0) << "the request never left the handshake";
    EXPECT_EQ(tls_server.connections(), 3);
}

TEST_F(Upload, HungServerTimesOutAndTheNextAttemptGoesOn) {
    start_session();
    auto seen = std::make_shared<std::atomic<int>>(0);
    answer_with([seen](const Received&) {
        if (seen->fetch_add(1) == 0) return Reply{"", true};  // accepts, reads, never answers
        return status_reply(201, "Created");
    });
    testing::StdoutCapture out;
    const auto start = std::chrono::steady_clock::now();
    auto r = testing::run_task(upload::upload_with_retry(item("e-1"), *state->get_current_session(), fast_timing()));
    EXPECT_TRUE(r.ok()) << r.message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_NE(out.text().find("[UPLOAD_RETRY] Item e-1 failed attempt 1 of 3: Network error during upload: "),
              std::string::npos)
        << out.text();
}

TEST_F(Upload, ControlCharactersInHeaderValuesSendNothing) {
    struct Case {
        std::string type;
        std::string token;
        const char* why;
    };
    const Case cases[] = {
        {"shot\r\nX-Injected: 1", "s3cr3t", "a CR LF in the evidence type"},
        {"shot", "s3cr3t\nX-Injected: 1", "a line feed in the token"},
        {"shot\x7f", "s3cr3t", "DEL"},
        {"shot", "s3cr3t\x01", "another control byte"},
    };
    for (const auto& c : cases) {
        start_session(c.token);
        testing::StdoutCapture out;
        auto r = testing::run_task(
            upload::upload_with_retry(item("e-1", 10, c.type), *state->get_current_session(), fast_timing()));
        ASSERT_FALSE(r.ok()) << c.why;
        EXPECT_TRUE(r.message().starts_with("Upload failed after 3 attempts: Network error during upload: "))
            << r.message();
        const std::string logged = out.text();
        out.echo_when_done();
        EXPECT_EQ(logged.find("\nX-Injected: 1"), std::string::npos) << "no forged log line either: " << c.why;
        EXPECT_EQ(logged.find("s3cr3t"), std::string::npos) << "the token is never logged: " << c.why;
    }
    EXPECT_EQ(server.requests(), 0);
    // A tab is an ordinary header byte.
    start_session("tok");
    EXPECT_TRUE(testing::run_task(
                    upload::upload_with_retry(item("e-2", 10, "a\tb"), *state->get_current_session(), fast_timing()))
                    .ok());
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(Upload, WorkerDropsAnItemAfterItsThirdFailedPass) {
    start_session();
    answer_with([](const Received&) { return status_reply(500, "Internal Server Error", "oops"); });
    ASSERT_TRUE(state->enqueue_upload(item("e-1", 7)).ok());
    testing::StdoutCapture out;
    start_worker();
    ASSERT_TRUE(fake->wait_for_events("upload-complete", 3, 20s));
    std::this_thread::sleep_for(200ms);  // ticks after the third pass find an empty queue
    EXPECT_EQ(state->upload_queue->size(), 0u);
    std::vector<std::string> counts;
    for (const auto& q : server.received()) counts.push_back(q.header("X-Retry-Count").value_or("?"));
    EXPECT_EQ(counts, (std::vector<std::string>{"0", "0", "0", "1", "1", "1", "2", "2", "2"}));
    const auto events = fake->events_named("upload-complete");
    ASSERT_EQ(events.size(), 3u) << "an empty queue emits nothing";
    EXPECT_EQ(events[0].payload_json.substr(0, 51), R"({"successful_ids":[],"failed_ids":["e-1"],"total_si)");
    const std::string text = out.text();
    EXPECT_NE(text.find("[UPLOAD_WORKER] Starting evidence upload worker with 5-second intervals"), std::string::npos);
    EXPECT_NE(text.find("[UPLOAD_WORKER] Processing upload queue: 1 items pending"), std::string::npos);
    EXPECT_NE(text.find("[UPLOAD_WORKER] Failed to upload 1 items - will retry with exponential backoff"),
              std::string::npos);
    EXPECT_NE(text.find("[UPLOAD_WORKER] Item e-1 exceeded max retries, removing from queue"), std::string::npos);
}

TEST_F(Upload, WorkerWithoutSessionOrItemsIsSilent) {
    ASSERT_TRUE(state->enqueue_upload(item("e-1")).ok());
    {
        testing::StdoutCapture out;
        start_worker();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(server.requests(), 0);
        EXPECT_TRUE(fake->events().empty());
        EXPECT_EQ(state->upload_queue->size(), 1u);
        start_session();
        ASSERT_TRUE(fake->wait_for_events("upload-complete", 1, 10s));
        const auto payload = fake->events_named("upload-complete")[0].payload();
        EXPECT_EQ(payload["successful_ids"], nlohmann::json::array({"e-1"}));
        EXPECT_EQ(payload["total_size"], 10);
        std::this_thread::sleep_for(300ms);  // more ticks, now on an empty queue
        EXPECT_EQ(fake->events().size(), 1u);
        EXPECT_EQ(out.text().find("Processing upload queue"), out.text().rfind("Processing upload queue"));
    }
}

TEST_F(Upload, AClearDuringAPassPutsNothingBack) {
    start_session();
    ASSERT_TRUE(state->enqueue_upload(item("e-1")).ok());
    ASSERT_TRUE(state->enqueue_upload(item("e-2")).ok());
    auto st = state;
    answer_with([st](const Received&) {
        st->clear_session();  // sign-out while the pass runs
        return status_reply(500, "Internal Server Error");
    });
    auto r = testing::run_task(upload::worker_pass(state, fast_timing()));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->failed_ids.size(), 2u) << "the pass goes on with its copy";
    EXPECT_EQ(state->upload_queue->size(), 0u);
    EXPECT_FALSE(state->get_current_session());
}

TEST_F(Upload, PassesExcludeEachOtherSoEachItemArrivesOnce) {
    start_session();
    answer_with([](const Received&) {
        auto r = status_reply(201, "Created");
        r.delay = 5ms;
        return r;
    });
    constexpr int kItems = 12;
    for (int i = 0; i < kItems; ++i) ASSERT_TRUE(state->enqueue_upload(item("e-" + std::to_string(i))).ok());
    start_worker();
    start_worker();
    std::vector<std::thread> forcing;
    std::atomic<int> forced_ok{0};
    for (int i = 0; i < 3; ++i)
        forcing.emplace_back([&] {
            auto r = testing::call_command(app, "force_upload_queue", "{}", "main", 30s);
            if (r && r->ok) ++forced_ok;
        });
    for (auto& t : forcing) t.join();
    for (int i = 0; i < 200 && state->upload_queue->size() > 0; ++i) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(forced_ok.load(), 3);
    std::map<std::string, int> arrived;
    for (const auto& q : server.received()) ++arrived[nlohmann::json::parse(q.body)["evidenceId"].get<std::string>()];
    EXPECT_EQ(arrived.size(), static_cast<std::size_t>(kItems));
    for (const auto& [id, n] : arrived) EXPECT_EQ(n, 1) << id;
}

TEST_F(Upload, ForceUploadQueue) {
    // Empty queue: the empty result, no session needed.
    auto empty = call("force_upload_queue");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.text, R"({"successful_ids":[],"failed_ids":[],"total_size":0,"upload_time_ms":0})");
    // Items without a session.
    ASSERT_TRUE(state->enqueue_upload(item("ok", 10)).ok());
    UploadItem bad = item("bad", 5);
    bad.retry_count = 1;
    ASSERT_TRUE(state->enqueue_upload(bad).ok());
    auto none = call("force_upload_queue");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.text, "No active interview session");
    // One success, one failure: the failure stays with its retry_count.
    start_session();
    answer_with([](const Received& q) {
        if (q.body.find(R"("evidenceId":"bad")") != std::string::npos) return status_reply(503, "Service Unavailable");
        return status_reply(200, "OK");
    });
    auto r = call("force_upload_queue");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value()["successful_ids"], nlohmann::json::array({"ok"}));
    EXPECT_EQ(r.value()["failed_ids"], nlohmann::json::array({"bad"}));
    EXPECT_EQ(r.value()["total_size"], 15);
    EXPECT_EQ(state->upload_queue->size(), 1u);
    EXPECT_EQ(state->upload_queue->get("bad")->retry_count, 1u);
    EXPECT_TRUE(fake->events().empty());
}

TEST_F(Upload, QueueProctorDataAndStatus) {
    auto status = call("get_upload_status");
    ASSERT_TRUE(status.ok);
    auto s = status.ordered();
    EXPECT_EQ(s.dump().substr(0, 60), R"({"queue_size":0,"total_bytes":0,"is_uploading":false,"last_u)");
    EXPECT_TRUE(s["last_upload"].get<std::string>().ends_with("Z"));

    ASSERT_TRUE(
        call("queue_proctor_data", R"({"chunk":{"timestamp":5,"chunk_type":"video","data":[97,98],"size":9}})").ok);
    ASSERT_TRUE(call("queue_proctor_data", R"({"chunk":[5,"video",[97,98],9]})").ok);
    const auto items = state->upload_queue->snapshot();
    ASSERT_EQ(items.size(), 2u);
    for (const auto& [id, i] : items) {
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(i.evidence_type, "video");
        EXPECT_EQ(i.data, "ab");
        EXPECT_EQ(i.timestamp, 5);
        EXPECT_EQ(i.size, 9u);
        EXPECT_EQ(i.retry_count, 0u);
    }
    EXPECT_EQ(call("get_upload_status").value()["total_bytes"], 18);
    EXPECT_EQ(call("get_upload_status").value()["is_uploading"], true);

    while (state->upload_queue->size() < kUploadQueueLimit)
        ASSERT_TRUE(state->enqueue_upload(item(std::to_string(state->upload_queue->size()))).ok());
    auto full = call("queue_proctor_data", R"({"chunk":[5,"video",[],1]})");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.text, "Upload queue is full");
}

TEST_F(Upload, EveryCreateUploadStreamStartsOneMoreWorker) {
    // No session here: the workers started stay idle until the process ends.
    testing::StdoutCapture out;
    ASSERT_EQ(call("create_upload_stream").text, "null");
    ASSERT_EQ(call("create_upload_stream").text, "null");
    std::this_thread::sleep_for(100ms);
    const std::string line = "[UPLOAD_WORKER] Starting evidence upload worker with 5-second intervals";
    const auto first = out.text().find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.text().find(line, first + 1), std::string::npos);
}

}  // namespace
}  // namespace talvoro
