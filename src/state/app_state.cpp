#include "app_state.hpp"

namespace talvoro {

const char* to_string(ViolationSeverity s) {
    switch (s) {
        case ViolationSeverity::Low: return "Low";
        case ViolationSeverity::Medium: return "Medium";
        case ViolationSeverity::High: return "High";
        case ViolationSeverity::Critical: return "Critical";
    }
    return "Low";
}

nlohmann::ordered_json to_json(const ProcessViolation& v) {
    nlohmann::ordered_json j;
    j["process_name"] = v.process_name;
    j["detected_at"] = format_rfc3339(v.detected_at);
    j["severity"] = to_string(v.severity);
    j["evidence_id"] = v.evidence_id ? nlohmann::ordered_json(*v.evidence_id) : nlohmann::ordered_json(nullptr);
    return j;
}

AppState::AppState()
    : session(std::make_shared<Locked<std::optional<InterviewSession>>>()),
      upload_queue(std::make_shared<ConcurrentMap<std::string, UploadItem>>()),
      monitoring_status(std::make_shared<Locked<MonitoringStatus>>(MonitoringStatus{false, utc_now(), 0, 0, 1})),
      evidence_store(std::make_shared<ConcurrentMap<std::string, std::vector<std::uint8_t>>>()),
      process_violations(std::make_shared<ConcurrentMap<std::string, ProcessViolation>>()),
      is_capturing(std::make_shared<AsyncLocked<bool>>(false)),
      capture_generation(std::make_shared<std::atomic<std::uint64_t>>(0)),
      latest_frame(std::make_shared<Locked<std::vector<std::uint8_t>>>()),
      frame_width(std::make_shared<Locked<std::uint32_t>>(0)),
      frame_height(std::make_shared<Locked<std::uint32_t>>(0)),
      last_frame_at(std::make_shared<Locked<std::chrono::steady_clock::time_point>>(std::chrono::steady_clock::now())),
      screen_count(std::make_shared<AsyncLocked<std::size_t>>(0)),
      fps(std::make_shared<AsyncLocked<double>>(0.0)),
      jpeg_quality(std::make_shared<AsyncLocked<std::uint8_t>>(50)) {}

std::optional<InterviewSession> AppState::get_current_session() const { return session->get(); }

kestrel::Result<void> AppState::enqueue_upload(UploadItem item) {
    std::string key = item.id;
    bool ok =
        upload_queue->insert_if(std::move(key), std::move(item), [](std::size_t n) { return n < kUploadQueueLimit; });
    if (!ok) return kestrel::make_error("Upload queue is full");
    return kestrel::success();
}

void AppState::clear_session() {
    session->set(std::nullopt);
    monitoring_status->write([](MonitoringStatus& s) { s.is_active = false; });
    upload_queue->clear();
}

}  // namespace talvoro
