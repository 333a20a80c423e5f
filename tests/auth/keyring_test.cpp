// The session commands against the private desktop's real gnome-keyring, checked from outside with secret-tool.

#include "auth/secret_tool.hpp"
#include "commands/auth.hpp"
#include "support/run_task.hpp"
#include "support/fake_app.hpp"
#include "support/output_capture.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using testing::clear_token_entry;
using testing::count_token_items;
using testing::lookup_token_entry;
using testing::store_token_entry;

const std::string kStored = R"({"message":"JWT token stored successfully","success":true})";

std::string record_text(const std::string& token, const std::string& expires_at) {
    return fmt::format(R"({{"token":"{}","interview_uuid":"uuid-9","email":"c@example.com","timestamp":1700000000,)"
                       R"("expires_at":"{}"}})",
                       token, expires_at);
}

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        clear_token_entry();
        std::tie(fake, app) = testing::make_fake_app();
        app.manage(state);
    }
    void TearDown() override { clear_token_entry(); }

    testing::CallResult call(const std::string& name, const std::string& payload = "{}") {
        auto r = testing::call_command(app, name, payload, "main", 60s);
        EXPECT_TRUE(r.has_value()) << name;
        return r.value_or(testing::CallResult{});
    }
    testing::CallResult store(const std::string& token, const std::string& uuid = "uuid-1",
                              const std::string& email = "cand@example.com") {
        return call("store_jwt_token",
                    nlohmann::json{{"token", token}, {"interviewUuid", uuid}, {"email", email}}.dump());
    }
    // A session and an active monitoring status that a sign-out would clear.
    void sign_in_state() {
        state->session->set(InterviewSession{"uuid-0", "old@example.com", "old-token", utc_now(), 90, true});
        state->monitoring_status->write([](MonitoringStatus& m) {
            m.is_active = true;
            m.violation_count = 3;
            m.focus_lost_count = 2;
        });
        ASSERT_TRUE(state->enqueue_upload(UploadItem{"item-1", "screenshot", "data", 1, 4, 0}).ok());
    }

    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::shared_ptr<testing::FakeApp> fake;
    kestrel::AppHandle app;
};

TEST_F(Keyring, StoreWritesTheRecordAndStartsTheSession) {
    const auto before = utc_now();
    auto r = store("tok-\"1\"", "uuid-1", "cand@example.com");
    const auto after = utc_now();
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, kStored);

    auto secret = lookup_token_entry();
    ASSERT_TRUE(secret.has_value());
    auto record = nlohmann::ordered_json::parse(*secret);
    EXPECT_EQ(record.dump(), *secret) << "compact text";
    std::vector<std::string> keys;
    for (auto& [k, _] : record.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"token", "interview_uuid", "email", "timestamp", "expires_at"}));
    EXPECT_EQ(record["token"], "tok-\"1\"");
    EXPECT_EQ(record["interview_uuid"], "uuid-1");
    EXPECT_EQ(record["email"], "cand@example.com");
    const std::int64_t timestamp = record["timestamp"];
    EXPECT_GE(timestamp, unix_seconds(before));
    EXPECT_LE(timestamp, unix_seconds(after));
    auto expires = parse_rfc3339(record["expires_at"].get<std::string>());
    ASSERT_TRUE(expires.has_value());
    EXPECT_GE(*expires, before + 6h);
    EXPECT_LE(*expires, after + 6h);

    auto session = state->get_current_session();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->interview_uuid, "uuid-1");
    EXPECT_EQ(session->candidate_email, "cand@example.com");
    EXPECT_EQ(session->token, "tok-\"1\"");
    EXPECT_EQ(session->duration_minutes, 90u);
    EXPECT_TRUE(session->active);
    EXPECT_GE(session->started_at, before);
    EXPECT_LE(session->started_at, after);
    auto status = state->monitoring_status->get();
    EXPECT_TRUE(status.is_active);
    EXPECT_GE(status.last_update, before);
}

TEST_F(Keyring, RetrieveAnswersTheRecordAsStored) {
    ASSERT_EQ(store("tok-2").text, kStored);
    auto r = call("retrieve_jwt_token");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, lookup_token_entry().value_or("<none>"));
}

TEST_F(Keyring, RetrieveWithoutEntryIsNull) {
    auto r = call("retrieve_jwt_token");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
}

TEST_F(Keyring, StoreReplacesEveryEarlierEntryAndSession) {
    // Written by another client, with attributes of its own.
    store_token_entry("left by someone else");
    ASSERT_EQ(store("first").text, kStored);
    ASSERT_EQ(store("second", "uuid-2").text, kStored);
    EXPECT_EQ(count_token_items(), 1);
    auto record = nlohmann::json::parse(lookup_token_entry().value_or("{}"));
    EXPECT_EQ(record["token"], "second");
    EXPECT_EQ(record["interview_uuid"], "uuid-2");

    EXPECT_EQ(call("validate_interview_access", R"({"token":"first"})").value()["is_valid"], false);
    EXPECT_EQ(call("validate_interview_access", R"({"token":"second"})").value()["remaining_minutes"], 90);
}

TEST_F(Keyring, DeleteAndClearSignOut) {
    for (const char* command : {"delete_jwt_token", "clear_auth_data"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(store("tok-3").text, kStored);
        sign_in_state();
        const auto last_update = state->monitoring_status->get().last_update;

        auto r = call(command);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, "null");
        EXPECT_FALSE(lookup_token_entry().has_value());
        EXPECT_FALSE(state->get_current_session().has_value());
        auto status = state->monitoring_status->get();
        EXPECT_FALSE(status.is_active);
        EXPECT_EQ(status.violation_count, 3u);
        EXPECT_EQ(status.focus_lost_count, 2u);
        EXPECT_EQ(status.last_update, last_update);
        EXPECT_EQ(state->upload_queue->size(), 0u);

        // Nothing stored any more: the same answer and the same sign-out.
        sign_in_state();
        r = call(command);
        EXPECT_EQ(r.text, "null");
        EXPECT_FALSE(state->get_current_session().has_value());
        EXPECT_FALSE(state->monitoring_status->get().is_active);
    }
}

TEST_F(Keyring, ExpiredRecordIsDroppedWithTheSession) {
    store_token_entry(record_text("old", "2001-02-03T04:05:06Z"));
    sign_in_state();
    auto r = call("retrieve_jwt_token");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    EXPECT_FALSE(lookup_token_entry().has_value());
    EXPECT_FALSE(state->get_current_session().has_value());
    // Only the session goes: monitoring and the queue are left as they were.
    EXPECT_TRUE(state->monitoring_status->get().is_active);
    EXPECT_EQ(state->upload_queue->size(), 1u);
}

TEST_F(Keyring, RecordExpiringExactlyNowIsStillReturned) {
    const std::string expires_text = "2031-05-06T07:08:09.5+02:00";
    const UtcTime expires = *parse_rfc3339(expires_text);
    store_token_entry(record_text("edge", expires_text));

    // Named: GCC 12 destroys a temporary passed to a coroutine twice.
    auth::Clock at_expiry = [&] { return expires; };
    auth::Clock just_after = [&] { return expires + 1ns; };
    auto r = testing::run_task(auth::retrieve_jwt_token_at(state, at_expiry));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->text(), record_text("edge", "2031-05-06T05:08:09.500Z"));
    EXPECT_TRUE(lookup_token_entry().has_value());

    r = testing::run_task(auth::retrieve_jwt_token_at(state, just_after));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->text(), "null");
    EXPECT_FALSE(lookup_token_entry().has_value());
}

TEST_F(Keyring, MalformedSecretIsAnErrorOnEveryCall) {
    const std::pair<std::string, std::string> cases[] = {
        {"not a token",
         "Failed to deserialize token: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error "
         "while parsing value - invalid literal; last read: 'no'"},
        {R"({"token":"t","interview_uuid":"u","email":"e","timestamp":1})",
         "Failed to deserialize token: missing field `expires_at`"},
    };
    for (const auto& [secret, error] : cases) {
        SCOPED_TRACE(secret);
        store_token_entry(secret);
        sign_in_state();
        for (int i = 0; i < 2; ++i) {
            auto r = call("retrieve_jwt_token");
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.text, error);
        }
        EXPECT_EQ(lookup_token_entry(), secret);
        EXPECT_TRUE(state->get_current_session().has_value());
    }
}

TEST_F(Keyring, ConcurrentClearsTakeTurns) {
    ASSERT_EQ(store("tok-8").text, kStored);
    testing::OutputCapture err(2);
    std::vector<std::future<testing::CallResult>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return call("delete_jwt_token"); }));
    for (auto& c : calls) {
        auto r = c.get();
        EXPECT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, "null");
    }
    err.restore();
    // Racing clears of one item made GIO answer a task twice and say so on standard error.
    EXPECT_EQ(err.text().find("CRITICAL"), std::string::npos) << err.text();
    EXPECT_FALSE(lookup_token_entry().has_value());
    EXPECT_FALSE(state->get_current_session().has_value());
}

}  // namespace
}  // namespace talvoro
