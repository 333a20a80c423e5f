#pragma once
// The interview session and its token: kept in AppState and, as a TokenInfo record, in the desktop keyring.

#include "lib/command.hpp"
#include "state/app_state.hpp"

#include <functional>
#include <memory>
#include <string>

namespace talvoro {

void register_auth(cmd::Registry& reg);

namespace auth {

inline constexpr const char* kKeyringService = "TalvoroProctor";
inline constexpr const char* kKeyringAccount = "jwt_token";

using Clock = std::function<UtcTime()>;

kestrel::Task<Reply> store_jwt_token(std::shared_ptr<AppState> state, std::string token, std::string interview_uuid,
                                     std::string email);
kestrel::Task<Reply> retrieve_jwt_token(std::shared_ptr<AppState> state);
kestrel::Task<Reply> delete_jwt_token(std::shared_ptr<AppState> state);
kestrel::Task<Reply> clear_auth_data(std::shared_ptr<AppState> state);
kestrel::Task<Reply> validate_interview_access(std::shared_ptr<AppState> state, std::string token);
kestrel::Task<Reply> get_auto_interview_code();

// The same bodies reading the time from `now`, so expiry and elapsed time can be checked at exact instants.
kestrel::Task<Reply> retrieve_jwt_token_at(std::shared_ptr<AppState> state, Clock now);
kestrel::Task<Reply> validate_interview_access_at(std::shared_ptr<AppState> state, std::string token, Clock now);

}  // namespace auth
}  // namespace talvoro
