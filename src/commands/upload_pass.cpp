#include "commands/upload_pass.hpp"

#include "services/capture/data_url.hpp"
#include "services/service_address/service_address.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <span>

namespace talvoro::upload {

using kestrel::progress_out;
namespace asio = boost::asio;

kestrel::Task<PassLock::Guard> PassLock::lock() {
    auto exec = co_await asio::this_coro::executor;
    auto init = [this, exec](auto handler) {
        std::unique_lock guard(mutex_);
        if (!held_) {
            held_ = true;
            guard.unlock();
            asio::post(exec, std::move(handler));
            return;
        }
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        waiters_.push_back([shared, exec] { asio::post(exec, std::move(*shared)); });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(init, asio::use_awaitable);
    co_return Guard(*this);
}

void PassLock::unlock() {
    std::function<void()> next;
    {
        std::lock_guard guard(mutex_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        // Handed on without being released: nobody can slip in between.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next();
}

PassLock& pass_lock() {
    static auto* lock = new PassLock();  // never destroyed: passes may still run at exit
    return *lock;
}

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t millis_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::uint64_t total_size(const std::vector<std::pair<std::string, UploadItem>>& items) {
    std::uint64_t sum = 0;
    for (const auto& [id, item] : items) sum += item.size;
    return sum;
}

// The evidence type in a log line: control bytes written as \xNN, so a CR LF cannot start a forged line.
std::string loggable(std::string_view value) {
    std::string out;
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

kestrel::Error network_error(std::string_view what) {
    return kestrel::make_error(fmt::format("Network error during upload: {}", what));
}

// One attempt: a request of its own, its headers checked before anything is sent.
kestrel::Task<kestrel::Result<void>> attempt(const UploadItem& item, const InterviewSession& session,
                                             const evidence_http::Limits& limits) {
    const std::string url = fmt::format("{}/v1/interviews/{}/evidence", service_base_url(), session.interview_uuid);
    nlohmann::json body;
    body["candidateEmail"] = session.candidate_email;
    body["data"] =
        capture::base64(std::span(reinterpret_cast<const std::uint8_t*>(item.data.data()), item.data.size()));
    body["evidenceId"] = item.id;
    body["evidenceType"] = item.evidence_type;
    body["interviewUuid"] = session.interview_uuid;
    body["size"] = item.size;
    body["timestamp"] = item.timestamp;

    progress_out(fmt::format("[UPLOAD_ATTEMPT] Uploading {} evidence to: {}", loggable(item.evidence_type), url));
    // A CR LF in either value would let it add headers of its own; such an attempt sends nothing.
    if (!evidence_http::is_header_value(item.evidence_type))
        co_return network_error("the evidence type is not a valid header value");
    if (!evidence_http::is_header_value(session.token))
        co_return network_error("the session token is not a valid header value");

    evidence_http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {
        {"Authorization", "Bearer " + session.token},
        {"Content-Type", "application/json"},
        {"X-Evidence-Type", item.evidence_type},
        {"X-Timestamp", fmt::format("{}", item.timestamp)},
        {"X-Retry-Count", fmt::format("{}", item.retry_count)},
    };
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto response = co_await evidence_http::send(std::move(request), limits);
    if (!response) co_return network_error(response.message());
    if (response->status >= 200 && response->status <= 299) {
        progress_out(fmt::format("[UPLOAD_ATTEMPT] Successfully uploaded evidence {} ({} bytes)", item.id, item.size));
        co_return kestrel::success();
    }
    const std::string text = response->body_read ? evidence_http::decode_body(response->body, response->content_type)
                                                 : std::string("Unknown error");
    co_return kestrel::make_error(
        fmt::format("Upload failed with status {}: {}", evidence_http::status_text(response->status), text));
}

}  // namespace

kestrel::Task<kestrel::Result<void>> upload_with_retry(const UploadItem& item, const InterviewSession& session,
                                                       const Timing& t) {
    std::string last_error;
    for (int k = 0; k < kAttempts; ++k) {
        if (k > 0) {
            progress_out(fmt::format("[UPLOAD_RETRY] Retrying upload for item {} (attempt {}/{}) after {}s delay",
                                     item.id, k + 1, kAttempts, 1 << k));
            co_await kestrel::sleep_for(t.waits[static_cast<std::size_t>(k)]);
        }
        auto outcome = co_await attempt(item, session, t.limits);
        if (outcome) {
            if (k > 0)
                progress_out(fmt::format("[UPLOAD_RETRY] Item {} succeeded on retry attempt {}", item.id, k + 1));
            co_return kestrel::success();
        }
        last_error = outcome.message();
        progress_out(
            fmt::format("[UPLOAD_RETRY] Item {} failed attempt {} of {}: {}", item.id, k + 1, kAttempts, last_error));
    }
    co_return kestrel::make_error(fmt::format("Upload failed after {} attempts: {}", kAttempts, last_error));
}

kestrel::Task<kestrel::Result<UploadResult>> worker_pass(std::shared_ptr<AppState> state, Timing t) {
    auto held = co_await pass_lock().lock();
    const auto session = state->get_current_session();
    const auto items = state->upload_queue->snapshot();
    UploadResult result;
    if (items.empty()) co_return result;
    if (!session) co_return kestrel::make_error("No active interview session");

    const auto start = Clock::now();
    for (const auto& [id, item] : items) {
        auto sent = co_await upload_with_retry(item, *session, t);
        if (sent) {
            result.successful_ids.push_back(id);
            state->upload_queue->remove(id);
            continue;
        }
        progress_out(fmt::format("[UPLOAD_WORKER] Failed to upload item {}: {}", id, sent.message()));
        result.failed_ids.push_back(id);
        // Only the entry taken out here goes back: after a clear there is none, and nothing returns.
        auto removed = state->upload_queue->remove(id);
        if (!removed) continue;
        if (removed->retry_count + 1 >= kMaxPasses) {
            progress_out(fmt::format("[UPLOAD_WORKER] Item {} exceeded max retries, removing from queue", id));
            continue;
        }
        removed->retry_count += 1;
        state->upload_queue->insert(id, std::move(*removed));
    }
    result.total_size = total_size(items);
    result.upload_time_ms = millis_since(start);
    co_return result;
}

kestrel::Task<kestrel::Result<UploadResult>> force_pass(std::shared_ptr<AppState> state, Timing t) {
    auto held = co_await pass_lock().lock();
    const auto items = state->upload_queue->snapshot();
    UploadResult result;
    if (items.empty()) co_return result;
    const auto session = state->get_current_session();
    if (!session) co_return kestrel::make_error("No active interview session");

    const auto start = Clock::now();
    for (const auto& [id, item] : items) {
        auto sent = co_await upload_with_retry(item, *session, t);
        (sent ? result.successful_ids : result.failed_ids).push_back(id);
    }
    result.total_size = total_size(items);
    result.upload_time_ms = millis_since(start);
    for (const auto& id : result.successful_ids) state->upload_queue->remove(id);
    co_return result;
}

}  // namespace talvoro::upload
