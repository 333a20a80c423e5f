#include "evidence.hpp"

#include "lib/uuid.hpp"
#include "services/capture/data_url.hpp"
#include "services/capture/first_screen.hpp"
#include "state/app_state.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <optional>

namespace talvoro {
namespace evidence {

using kestrel::make_error;
using kestrel::progress_out;

namespace {

constexpr std::uint8_t kViolationScreenshotQuality = 70;

// A running interview, and the caller naming it byte for byte (no case folding, no trimming).
kestrel::Result<void> check_interview(const AppState& state, const std::string& interview_uuid) {
    std::optional<InterviewSession> session = state.get_current_session();
    if (!session) return make_error("No active interview session");
    if (session->interview_uuid != interview_uuid) return make_error("Interview UUID mismatch");
    return kestrel::success();
}

JsonValue evidence_response(std::optional<std::string> evidence_id) {
    ordered_json r;
    r["success"] = true;
    r["evidence_id"] = evidence_id ? ordered_json(*evidence_id) : ordered_json(nullptr);
    r["error"] = nullptr;
    return JsonValue(r);
}

}  // namespace

kestrel::Task<Reply> capture_violation_screenshot(std::shared_ptr<AppState> state, std::string violation_type,
                                                  std::string interview_uuid, capture::ScreenSource& screens) {
    progress_out(fmt::format("[EVIDENCE] Capturing violation screenshot for: {}", violation_type));
    if (auto checked = check_interview(*state, interview_uuid); !checked) co_return checked.error();

    // Only the first monitor, inside this task: not the capture loop's combined frame.
    auto jpeg = capture::first_screen_jpeg(screens, kViolationScreenshotQuality);
    if (!jpeg) co_return jpeg.error();
    const std::size_t jpeg_size = jpeg->size();
    std::string encoded = capture::base64(jpeg.value());

    std::string evidence_id = random_uuid();
    const std::int64_t timestamp = now_unix_millis();
    progress_out(fmt::format("[EVIDENCE] Screenshot captured: {} bytes, evidence_id: {}", jpeg_size, evidence_id));

    ordered_json record;
    record["evidence_id"] = evidence_id;
    record["violation_type"] = violation_type;
    record["interview_uuid"] = interview_uuid;
    record["timestamp"] = timestamp;
    record["data_type"] = "screenshot";
    record["data"] = std::move(encoded);
    std::string payload;
    try {
        payload = record.dump();
    } catch (const nlohmann::json::exception& e) {
        co_return make_error(fmt::format("Failed to serialize evidence: {}", e.what()));
    }

    UploadItem item;
    item.id = evidence_id;
    item.evidence_type = "violation_screenshot_" + violation_type;
    item.data = std::move(payload);
    item.timestamp = timestamp;
    item.size = jpeg_size;
    item.retry_count = 0;
    if (auto queued = state->enqueue_upload(std::move(item)); !queued)
        co_return make_error(fmt::format("Failed to queue evidence for upload: {}", queued.message()));

    progress_out(fmt::format("[EVIDENCE] Violation screenshot queued for upload: {}", evidence_id));
    co_return evidence_response(evidence_id);
}

kestrel::Task<Reply> start_violation_recording(std::shared_ptr<AppState> state, std::string violation_type,
                                               std::string interview_uuid) {
    progress_out(fmt::format("[EVIDENCE] Starting violation video recording for: {}", violation_type));
    if (auto checked = check_interview(*state, interview_uuid); !checked) co_return checked.error();
    // The identifier is kept nowhere: the web interface records the video itself.
    std::string evidence_id = random_uuid();
    progress_out(fmt::format("[EVIDENCE] Video recording started with evidence_id: {}", evidence_id));
    co_return evidence_response(std::move(evidence_id));
}

kestrel::Task<Reply> stop_violation_recording(std::shared_ptr<AppState> state, std::string violation_type,
                                              std::string interview_uuid) {
    progress_out(fmt::format("[EVIDENCE] Stopping violation video recording for: {}", violation_type));
    if (auto checked = check_interview(*state, interview_uuid); !checked) co_return checked.error();
    progress_out(fmt::format("[EVIDENCE] Video recording stopped for violation: {}", violation_type));
    co_return evidence_response(std::nullopt);
}

kestrel::Task<Reply> get_interview_evidence(std::shared_ptr<AppState> state, std::string interview_uuid) {
    progress_out(fmt::format("[EVIDENCE] Retrieving evidence for interview: {}", interview_uuid));
    if (auto checked = check_interview(*state, interview_uuid); !checked) co_return checked.error();

    // Built at run time: keys sorted at every level. Every process violation is listed, whatever its interview.
    json violations = json::array();
    for (const auto& [id, v] : state->process_violations->snapshot()) {
        violations.push_back({
            {"detected_at", unix_millis(v.detected_at)},
            {"evidence_id", v.evidence_id ? json(*v.evidence_id) : json(nullptr)},
            {"id", id},
            {"process_name", v.process_name},
            {"severity", to_string(v.severity)},
        });
    }
    const std::size_t queued = state->upload_queue->size();
    std::uint64_t total_size = 0;
    for (const auto& [id, item] : state->upload_queue->snapshot()) total_size += item.size;

    const std::size_t violation_count = violations.size();
    json answer = {
        {"evidence",
         {
             {"interview_uuid", interview_uuid},
             {"retrieved_at", now_unix_millis()},
             {"total_evidence_size", total_size},
             {"upload_queue_size", queued},
             {"violation_count", violation_count},
             {"violations", std::move(violations)},
         }},
        {"success", true},
    };
    progress_out(fmt::format("[EVIDENCE] Retrieved {} violations and {} queued uploads", violation_count, queued));
    co_return JsonValue(answer);
}

}  // namespace evidence

void register_evidence(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command(
        "capture_violation_screenshot",
        [](std::shared_ptr<AppState> s, std::string type, std::string uuid) {
            return evidence::capture_violation_screenshot(std::move(s), std::move(type), std::move(uuid),
                                                          capture::x11_screens());
        },
        state, arg<std::string>("violationType"), arg<std::string>("interviewUuid")));
    reg.add(command("start_violation_recording", &evidence::start_violation_recording, state,
                    arg<std::string>("violationType"), arg<std::string>("interviewUuid")));
    reg.add(command("stop_violation_recording", &evidence::stop_violation_recording, state,
                    arg<std::string>("violationType"), arg<std::string>("interviewUuid")));
    reg.add(
        command("get_interview_evidence", &evidence::get_interview_evidence, state, arg<std::string>("interviewUuid")));
}

}  // namespace talvoro
