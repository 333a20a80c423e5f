#include "commands/upload.hpp"

#include "commands/upload_pass.hpp"
#include "lib/uuid.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <mutex>

namespace talvoro {

namespace upload {

using kestrel::progress_out;

namespace {

std::mutex& timing_mutex() {
    static std::mutex m;
    return m;
}
Timing& timing_slot() {
    static Timing t;
    return t;
}

// One tick of a worker: nothing at all without a session or with an empty queue.
kestrel::Task<void> worker_tick(const kestrel::AppHandle& app, const std::shared_ptr<AppState>& state,
                                const Timing& t) {
    if (!state->session->get()) co_return;
    if (state->upload_queue->size() == 0) co_return;
    progress_out(fmt::format("[UPLOAD_WORKER] Processing upload queue: {} items pending", state->upload_queue->size()));
    auto result = co_await worker_pass(state, t);
    if (!result) {
        progress_out(fmt::format("[UPLOAD_WORKER] Upload batch failed: {}", result.message()));
        if (app) (void)app.emit("upload-error", result.message());
        co_return;
    }
    if (!result->successful_ids.empty())
        progress_out(fmt::format("[UPLOAD_WORKER] Successfully uploaded {} items ({} bytes) in {}ms",
                                 result->successful_ids.size(), result->total_size, result->upload_time_ms));
    if (!result->failed_ids.empty())
        progress_out(fmt::format("[UPLOAD_WORKER] Failed to upload {} items - will retry with exponential backoff",
                                 result->failed_ids.size()));
    if (app) (void)app.emit("upload-complete", to_json(*result));
}

}  // namespace

Timing timing() {
    std::lock_guard lock(timing_mutex());
    return timing_slot();
}

void set_timing(Timing t) {
    std::lock_guard lock(timing_mutex());
    timing_slot() = std::move(t);
}

nlohmann::ordered_json to_json(const UploadResult& r) {
    nlohmann::ordered_json out;
    out["successful_ids"] = r.successful_ids;
    out["failed_ids"] = r.failed_ids;
    out["total_size"] = r.total_size;
    out["upload_time_ms"] = r.upload_time_ms;
    return out;
}

kestrel::Task<void> upload_worker(kestrel::AppHandle app, std::shared_ptr<AppState> state, Timing t,
                                  std::shared_ptr<const loop::StopSignal> stop, std::function<bool()> running) {
    progress_out("[UPLOAD_WORKER] Starting evidence upload worker with 5-second intervals");
    // Fixed rate: ticks missed during a long pass come back to back until the schedule is caught up.
    loop::Ticker ticker(t.period, loop::Pace::fixed_rate, std::move(stop), t.clock);
    auto pass = [app = std::move(app), state = std::move(state), t]() -> kestrel::Task<void> {
        co_await worker_tick(app, state, t);
    };
    co_await loop::run(std::move(ticker), std::move(running), std::move(pass));
}

kestrel::Task<Reply> create_upload_stream(std::shared_ptr<AppState> state, kestrel::AppHandle app) {
    // Nothing stops a worker, and every call starts one more.
    static const auto never = std::make_shared<loop::StopSignal>();
    kestrel::Runtime::get().spawn(
        upload_worker(std::move(app), std::move(state), timing(), never, [] { return true; }));
    co_return JsonValue::null();
}

kestrel::Task<Reply> force_upload_queue(std::shared_ptr<AppState> state) {
    auto result = co_await force_pass(std::move(state), timing());
    if (!result) co_return result.error();
    co_return JsonValue(to_json(*result));
}

kestrel::Task<Reply> get_upload_status(std::shared_ptr<AppState> state) {
    const auto items = state->upload_queue->snapshot();
    std::uint64_t total = 0;
    for (const auto& [id, item] : items) total += item.size;
    nlohmann::ordered_json out;
    out["queue_size"] = items.size();
    out["total_bytes"] = total;
    out["is_uploading"] = !items.empty();
    out["last_upload"] = format_rfc3339(utc_now());
    co_return JsonValue(out);
}

kestrel::Task<Reply> queue_proctor_data(std::shared_ptr<AppState> state, ProctorDataChunk chunk) {
    UploadItem item;
    item.id = random_uuid();
    item.evidence_type = std::move(chunk.chunk_type);
    item.data.assign(chunk.data.begin(), chunk.data.end());
    item.timestamp = chunk.timestamp;
    item.size = chunk.size;
    item.retry_count = 0;
    if (auto queued = state->enqueue_upload(std::move(item)); !queued) co_return queued.error();
    co_return JsonValue::null();
}

}  // namespace upload

void register_upload(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("create_upload_stream", &upload::create_upload_stream, state, app));
    reg.add(command("queue_proctor_data", &upload::queue_proctor_data, state, arg<ProctorDataChunk>("chunk")));
    reg.add(command("force_upload_queue", &upload::force_upload_queue, state));
    reg.add(command("get_upload_status", &upload::get_upload_status, state));
}

}  // namespace talvoro
