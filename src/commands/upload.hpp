#pragma once
// The upload family: queued evidence sent to the interview service by the upload worker (every 5 s, once
// create_upload_stream has started it) or at once by force_upload_queue, each item with up to three attempts.
//
// Every pass, of any worker or of force_upload_queue, holds one process-wide pass lock and takes its snapshot of
// the queue inside it, so no item is sent by two passes at once, and none is put back after another pass sent it.

#include "lib/command.hpp"
#include "lib/loop.hpp"
#include "lib/request_records.hpp"
#include "services/evidence_http/evidence_http.hpp"
#include "state/app_state.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvoro {

void register_upload(cmd::Registry& reg);

namespace upload {

inline constexpr int kAttempts = 3;
// An item takes part in at most this many worker passes (retry_count 0, 1, 2).
inline constexpr std::uint32_t kMaxPasses = 3;

// Periods and limits, one set for the process; tests scale them down.
struct Timing {
    std::array<loop::Duration, kAttempts> waits{std::chrono::seconds(0), std::chrono::seconds(2),
                                                std::chrono::seconds(4)};  // before each attempt
    loop::Duration period = std::chrono::seconds(5);                       // of the worker's ticker
    loop::Clock clock = loop::steady_clock();
    evidence_http::Limits limits;
};
Timing timing();
void set_timing(Timing t);

struct UploadResult {
    std::vector<std::string> successful_ids;
    std::vector<std::string> failed_ids;
    std::uint64_t total_size = 0;
    std::uint64_t upload_time_ms = 0;
};
// Declared order.
nlohmann::ordered_json to_json(const UploadResult& r);

// Inside a task. One item, up to three attempts with the waits between them; the last error's text after the
// third failure. Does not touch the queue.
kestrel::Task<kestrel::Result<void>> upload_with_retry(const UploadItem& item, const InterviewSession& session,
                                                       const Timing& t);

// Inside a task. One pass of the worker over a snapshot of the queue: successes removed, failures put back with
// retry_count one higher, dropped after their third pass.
kestrel::Task<kestrel::Result<UploadResult>> worker_pass(std::shared_ptr<AppState> state, Timing t);

// Inside a task. The worker's loop until `running()` reads false at a tick (the command's worker never ends).
kestrel::Task<void> upload_worker(kestrel::AppHandle app, std::shared_ptr<AppState> state, Timing t,
                                  std::shared_ptr<const loop::StopSignal> stop, std::function<bool()> running);

kestrel::Task<Reply> create_upload_stream(std::shared_ptr<AppState> state, kestrel::AppHandle app);
kestrel::Task<Reply> force_upload_queue(std::shared_ptr<AppState> state);
kestrel::Task<Reply> get_upload_status(std::shared_ptr<AppState> state);
kestrel::Task<Reply> queue_proctor_data(std::shared_ptr<AppState> state, ProctorDataChunk chunk);

}  // namespace upload
}  // namespace talvoro
