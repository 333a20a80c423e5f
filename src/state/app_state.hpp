#pragma once
// The one managed application state shared by commands, background loops and the preview scheme.

#include "concurrent_map.hpp"
#include "locked.hpp"
#include "time.hpp"

#include <kestrel/result.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvoro {

struct InterviewSession {
    std::string interview_uuid;
    std::string candidate_email;
    std::string token;
    UtcTime started_at{};
    std::uint32_t duration_minutes = 90;
    bool active = true;
};

struct MonitoringStatus {
    bool is_active = false;
    UtcTime last_update{};
    std::uint32_t violation_count = 0;
    std::uint32_t focus_lost_count = 0;
    std::uint64_t monitor_count = 1;
};

enum class ViolationSeverity { Low, Medium, High, Critical };
const char* to_string(ViolationSeverity s);

struct ProcessViolation {
    std::string process_name;
    UtcTime detected_at{};
    ViolationSeverity severity = ViolationSeverity::Low;
    std::optional<std::string> evidence_id;
};
// Declared field order.
nlohmann::ordered_json to_json(const ProcessViolation& v);

struct UploadItem {
    std::string id;
    std::string evidence_type;
    std::string data;
    std::int64_t timestamp = 0;  // Unix ms
    std::size_t size = 0;
    std::uint32_t retry_count = 0;
};

inline constexpr std::size_t kUploadQueueLimit = 50;

struct AppState {
    AppState();

    std::shared_ptr<Locked<std::optional<InterviewSession>>> session;
    std::shared_ptr<ConcurrentMap<std::string, UploadItem>> upload_queue;
    std::shared_ptr<Locked<MonitoringStatus>> monitoring_status;
    std::shared_ptr<ConcurrentMap<std::string, std::vector<std::uint8_t>>> evidence_store;
    std::shared_ptr<ConcurrentMap<std::string, ProcessViolation>> process_violations;
    std::shared_ptr<AsyncLocked<bool>> is_capturing;
    // Beside the flag and changed only under its write lock: the start the capture loop belongs to. A loop goes
    // on only while it is the latest start's, so a stop and a start between two of its ticks never leave two.
    std::shared_ptr<std::atomic<std::uint64_t>> capture_generation;
    std::shared_ptr<Locked<std::vector<std::uint8_t>>> latest_frame;
    std::shared_ptr<Locked<std::uint32_t>> frame_width;
    std::shared_ptr<Locked<std::uint32_t>> frame_height;
    std::shared_ptr<Locked<std::chrono::steady_clock::time_point>> last_frame_at;
    std::shared_ptr<AsyncLocked<std::size_t>> screen_count;
    std::shared_ptr<AsyncLocked<double>> fps;
    std::shared_ptr<AsyncLocked<std::uint8_t>> jpeg_quality;

    // A copy of the current session, or none. Never fails, changes nothing.
    std::optional<InterviewSession> get_current_session() const;

    // Counts and inserts as one step: refuses with "Upload queue is full" when 50 or more are queued.
    kestrel::Result<void> enqueue_upload(UploadItem item);

    // The shared clear step of sign-out: session none, monitoring off, upload queue emptied, in that order.
    void clear_session();
};

}  // namespace talvoro
