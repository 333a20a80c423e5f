#include "auth.hpp"

#include "interview_code.hpp"
#include "services/keyring/secret_entry.hpp"
#include "token_info.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace talvoro {

namespace auth {

namespace {

using namespace std::chrono_literals;

constexpr auto kTokenLifetime = 6h;
constexpr std::uint32_t kSessionMinutes = 90;

kestrel::Task<kestrel::Result<keyring::Entry>> open_token_entry() {
    auto entry = co_await keyring::Entry::open(kKeyringService, kKeyringAccount);
    if (!entry) co_return kestrel::make_error(fmt::format("Failed to create keyring entry: {}", entry.message()));
    co_return entry;
}

// Lengths first, then the bytes in constant time, so timing does not tell how much of a guess was right.
bool same_token(const std::string& a, const std::string& b) {
    static const int sodium_ready = sodium_init();
    (void)sodium_ready;
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// delete_jwt_token and clear_auth_data.
kestrel::Task<Reply> delete_stored_token(std::shared_ptr<AppState> state) {
    auto entry = co_await open_token_entry();
    if (!entry) co_return entry.error();
    // A missing entry or a failed deletion does not stop the sign-out.
    (void)co_await entry->remove();
    state->clear_session();
    co_return JsonValue::null();
}

}  // namespace

kestrel::Task<Reply> store_jwt_token(std::shared_ptr<AppState> state, std::string token, std::string interview_uuid,
                                     std::string email) {
    auto entry = co_await open_token_entry();
    if (!entry) co_return entry.error();

    TokenInfo info{token, interview_uuid, email, now_unix_seconds(), utc_now() + kTokenLifetime};
    auto text = serialize_token(info);
    if (!text) co_return kestrel::make_error(fmt::format("Failed to serialize token: {}", text.message()));

    auto stored = co_await entry->write(std::move(*text));
    if (!stored) co_return kestrel::make_error(fmt::format("Failed to store token: {}", stored.message()));

    state->session->set(InterviewSession{std::move(interview_uuid), std::move(email), std::move(token), utc_now(),
                                         kSessionMinutes, true});
    state->monitoring_status->write([](MonitoringStatus& m) {
        m.is_active = true;
        m.last_update = utc_now();
    });
    co_return JsonValue(json{{"message", "JWT token stored successfully"}, {"success", true}});
}

kestrel::Task<Reply> retrieve_jwt_token(std::shared_ptr<AppState> state) {
    // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
    Clock now = utc_now;
    co_return co_await retrieve_jwt_token_at(std::move(state), std::move(now));
}

kestrel::Task<Reply> retrieve_jwt_token_at(std::shared_ptr<AppState> state, Clock now) {
    auto entry = co_await open_token_entry();
    if (!entry) co_return entry.error();

    // No entry, or one that cannot be read, means no stored token.
    auto secret = co_await entry->read();
    if (!secret || !secret.value()) co_return JsonValue::null();

    auto info = parse_token(**secret);
    if (!info) co_return kestrel::make_error(fmt::format("Failed to deserialize token: {}", info.message()));

    if (info->expires_at < now()) {
        (void)co_await entry->remove();
        state->session->set(std::nullopt);
        co_return JsonValue::null();
    }
    co_return JsonValue(to_json(*info));
}

kestrel::Task<Reply> delete_jwt_token(std::shared_ptr<AppState> state) {
    co_return co_await delete_stored_token(std::move(state));
}

kestrel::Task<Reply> clear_auth_data(std::shared_ptr<AppState> state) {
    co_return co_await delete_stored_token(std::move(state));
}

kestrel::Task<Reply> validate_interview_access(std::shared_ptr<AppState> state, std::string token) {
    Clock now = utc_now;
    co_return co_await validate_interview_access_at(std::move(state), std::move(token), std::move(now));
}

kestrel::Task<Reply> validate_interview_access_at(std::shared_ptr<AppState> state, std::string token, Clock now) {
    auto session = state->get_current_session();
    if (!session || !same_token(token, session->token)) {
        co_return JsonValue(ordered_json{{"is_valid", false},
                                         {"interview_uuid", nullptr},
                                         {"candidate_email", nullptr},
                                         {"remaining_minutes", nullptr}});
    }
    const auto elapsed_seconds = std::chrono::duration_cast<std::chrono::seconds>(now() - session->started_at).count();
    // A clock set back must not lend the candidate more than the session's own duration.
    const std::int64_t elapsed_minutes = std::max<std::int64_t>(elapsed_seconds / 60, 0);
    const std::int64_t remaining = static_cast<std::int64_t>(session->duration_minutes) - elapsed_minutes;
    co_return JsonValue(ordered_json{{"is_valid", remaining > 0},
                                     {"interview_uuid", session->interview_uuid},
                                     {"candidate_email", session->candidate_email},
                                     {"remaining_minutes", std::max<std::int64_t>(remaining, 0)}});
}

kestrel::Task<Reply> get_auto_interview_code() {
    auto code = interview_code_from(std::getenv("INTERVIEW_CODE"), process_arguments());
    if (!code) co_return JsonValue::null();
    co_return JsonValue(json(*code));
}

}  // namespace auth

void register_auth(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("store_jwt_token", &auth::store_jwt_token, state, arg<std::string>("token"),
                    arg<std::string>("interviewUuid"), arg<std::string>("email")));
    reg.add(command("retrieve_jwt_token", &auth::retrieve_jwt_token, state));
    reg.add(command("delete_jwt_token", &auth::delete_jwt_token, state));
    reg.add(command("validate_interview_access", &auth::validate_interview_access, state, arg<std::string>("token")));
    reg.add(command("clear_auth_data", &auth::clear_auth_data, state));
    reg.add(command("get_auto_interview_code", &auth::get_auto_interview_code));
}

}  // namespace talvoro
