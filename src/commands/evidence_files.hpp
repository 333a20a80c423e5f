#pragma once
// Evidence files: items kept in the evidence store and as files of the evidence folder under the temporary
// folder, one PUT of a stored item to the interview service, and the clean-up of old files.
//
// The folder's name is predictable, so it is private: mode 0700 and this user's, never a symbolic link; its files
// are 0600, created exclusively and never through a link. A folder that fails the check is not used.

#include "lib/command.hpp"
#include "lib/request_records.hpp"
#include "state/app_state.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace talvoro {

void register_evidence_files(cmd::Registry& reg);

namespace evidence_files {

// The temporary folder's "evidence" (TMPDIR unchanged when set, even empty: then the working folder).
std::filesystem::path folder();

// A UUID in its 36-character hyphenated form, hex digits of either case.
bool is_uuid(std::string_view s);

kestrel::Task<Reply> save_evidence(std::shared_ptr<AppState> state, EvidenceData evidence);
kestrel::Task<Reply> upload_evidence(std::shared_ptr<AppState> state, std::string evidence_id,
                                     std::string interview_uuid);
kestrel::Task<Reply> cleanup_evidence(std::shared_ptr<AppState> state);

}  // namespace evidence_files
}  // namespace talvoro
