// validate_interview_access: the token against the session, and the minutes left.

#include "commands/auth.hpp"
#include "support/run_task.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

using namespace std::chrono_literals;

const UtcTime kStart = *parse_rfc3339("2030-03-04T10:00:00.250Z");

std::shared_ptr<AppState> state_with_session() {
    auto state = std::make_shared<AppState>();
    state->session->set(InterviewSession{"uuid-7", "cand@example.com", "Secret-Token", kStart, 90, true});
    return state;
}

TEST(AccessValidation, RemainingMinutesAndValidity) {
    struct Case {
        std::chrono::nanoseconds since_start;
        std::string token;
        std::string expected;
        const char* why;
    };
    const std::string invalid =
        R"({"is_valid":false,"interview_uuid":null,"candidate_email":null,"remaining_minutes":null})";
    auto valid = [](int minutes, bool ok) {
        return fmt::format(R"({{"is_valid":{},"interview_uuid":"uuid-7","candidate_email":"cand@example.com",)"
                           R"("remaining_minutes":{}}})",
                           ok, minutes);
    };
    const Case cases[] = {
        {0s, "Secret-Token", valid(90, true), "right after storing"},
        {59s + 999ms, "Secret-Token", valid(90, true), "a minute is counted once it is whole"},
        {89min + 59s, "Secret-Token", valid(1, true), "one minute left"},
        {90min, "Secret-Token", valid(0, false), "time is up exactly at 90 minutes"},
        {500min, "Secret-Token", valid(0, false), "never below zero"},
        {-30s, "Secret-Token", valid(90, true), "clock set back a little"},
        {-2h, "Secret-Token", valid(90, true), "clock set back far: never more than the session's 90 minutes"},
        {0s, "secret-token", invalid, "letter case matters"},
        {0s, "Secret-Token ", invalid, "a longer token"},
        {0s, "Secret-Toke", invalid, "a shorter token"},
        {0s, "", invalid, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Arguments of a coroutine go in as named values (GCC 12 destroys temporaries passed to one twice).
        auth::Clock now = [t = kStart + c.since_start] { return t; };
        auto state = state_with_session();
        auto r = testing::run_task(auth::validate_interview_access_at(state, c.token, now));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->text(), c.expected);
    }
}

TEST(AccessValidation, NoSessionIsNotValid) {
    auth::Clock now = [] { return kStart; };
    auto state = std::make_shared<AppState>();
    auto r = testing::run_task(auth::validate_interview_access_at(state, "anything", now));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->text(), R"({"is_valid":false,"interview_uuid":null,"candidate_email":null,"remaining_minutes":null})");
}

TEST(AccessValidation, ThroughTheDispatcherWithTheSessionsOwnStart) {
    auto [fake, app] = testing::make_fake_app();
    auto state = std::make_shared<AppState>();
    app.manage(state);
    state->session->set(InterviewSession{"u", "e", "", utc_now(), 90, true});
    // An empty token is a token like any other.
    auto r = testing::call_command(app, "validate_interview_access", R"({"token":""})");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not found");
    EXPECT_EQ(r->text, R"({"is_valid":true,"interview_uuid":"u","candidate_email":"e","remaining_minutes":90})");
    EXPECT_TRUE(state->get_current_session().has_value());
}

}  // namespace
}  // namespace talvoro
