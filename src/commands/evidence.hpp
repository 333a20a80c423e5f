#pragma once
// Evidence for a violation the web interface detected: a screenshot of the first monitor queued for upload, the
// recording markers (the video itself is the web interface's) and a report of what is held.

#include "lib/command.hpp"
#include "services/capture/screen_source.hpp"

#include <memory>
#include <string>

namespace talvoro {

struct AppState;

void register_evidence(cmd::Registry& reg);

namespace evidence {

// EvidenceResponse {success, evidence_id, error} in that order; every failure rejects instead.
kestrel::Task<Reply> capture_violation_screenshot(std::shared_ptr<AppState> state, std::string violation_type,
                                                  std::string interview_uuid, capture::ScreenSource& screens);
kestrel::Task<Reply> start_violation_recording(std::shared_ptr<AppState> state, std::string violation_type,
                                               std::string interview_uuid);
kestrel::Task<Reply> stop_violation_recording(std::shared_ptr<AppState> state, std::string violation_type,
                                              std::string interview_uuid);
// {evidence: {...}, success: true}, keys sorted at every level.
kestrel::Task<Reply> get_interview_evidence(std::shared_ptr<AppState> state, std::string interview_uuid);

}  // namespace evidence
}  // namespace talvoro
