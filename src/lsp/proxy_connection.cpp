#include "lsp/proxy_connection.hpp"

#include "lsp/protocol.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

namespace talvoro::lsp {

std::string_view state_name(ConnectionState state) {
    switch (state) {
        case ConnectionState::Disconnected: return "Disconnected";
        case ConnectionState::Connecting: return "Connecting";
        case ConnectionState::Handshaking: return "Handshaking";
        case ConnectionState::Ready: return "Ready";
    }
    return "Disconnected";
}

ProxyConnection::ProxyConnection(std::string language, std::optional<std::string> workspace,
                                 std::unique_ptr<ChildProcess> child, std::shared_ptr<ServerInput> input,
                                 BroadcastSender<std::string> output)
    : language_(std::move(language)),
      workspace_(std::move(workspace)),
      child_(std::move(child)),
      input_(std::move(input)),
      output_(std::move(output)) {}

ProxyConnection::~ProxyConnection() { stop(); }

ConnectionState ProxyConnection::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::size_t ProxyConnection::pending_count() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::optional<nlohmann::json> ProxyConnection::initialize_result() const {
    std::lock_guard lock(mutex_);
    return initialize_result_;
}

BroadcastReceiver<std::string> ProxyConnection::subscribe() { return output_.subscribe(); }

kestrel::Result<std::optional<std::string>> ProxyConnection::try_wait() { return child_->try_wait(); }

void ProxyConnection::kill_server() { child_->kill(); }

void ProxyConnection::stop() {
    child_->kill();
    input_->close();
}

WriteTicket ProxyConnection::write_frame(std::string frame) { return input_->enqueue(std::move(frame)); }

std::optional<ConnectionState> ProxyConnection::send_or_hold(std::string text, WriteTicket& sent) {
    std::lock_guard lock(mutex_);
    if (state_ == ConnectionState::Ready || state_ == ConnectionState::Disconnected) {
        kestrel::progress_out(fmt::format("[WebSocket LSP Proxy] Sending to {}: {}", language_, text));
        sent = input_->enqueue(frame_message(text));
        return std::nullopt;
    }
    pending_.push_back(std::move(text));
    return state_;
}

bool ProxyConnection::note_initialize_answer(const nlohmann::json& result) {
    std::lock_guard lock(mutex_);
    if (!initialize_result_) initialize_result_ = result;
    if (state_ != ConnectionState::Connecting) return false;
    state_ = ConnectionState::Handshaking;
    return true;
}

std::vector<std::pair<std::string, WriteTicket>> ProxyConnection::become_ready_and_flush() {
    std::vector<std::pair<std::string, WriteTicket>> sent;
    std::lock_guard lock(mutex_);
    if (state_ == ConnectionState::Handshaking) {
        state_ = ConnectionState::Ready;
        kestrel::progress_out(
            fmt::format("[WebSocket LSP Proxy] {} transitioned to READY, flushing message queue", language_));
    }
    if (pending_.empty()) return sent;
    kestrel::progress_out(
        fmt::format("[WebSocket LSP Proxy] Flushing {} buffered messages for {}", pending_.size(), language_));
    // Queued while the lock is held, so a message sent straight away once Ready lines up behind these.
    for (auto& text : pending_) {
        kestrel::progress_out(fmt::format("[WebSocket LSP Proxy] Sending to {}: {}", language_, text));
        WriteTicket t = input_->enqueue(frame_message(text));
        sent.emplace_back(std::move(text), std::move(t));
    }
    pending_.clear();
    return sent;
}

ConnectionMap::~ConnectionMap() {
    for (auto& r : take_all()) r->stop();
}

std::shared_ptr<ProxyConnection> ConnectionMap::find(std::string_view language) const {
    std::lock_guard lock(mutex_);
    auto it = records_.find(std::string(language));
    return it == records_.end() ? nullptr : it->second;
}

std::vector<std::string> ConnectionMap::languages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [k, _] : records_) out.push_back(k);
    return out;
}

std::vector<std::shared_ptr<ProxyConnection>> ConnectionMap::take_all() {
    std::vector<std::shared_ptr<ProxyConnection>> out;
    std::lock_guard lock(mutex_);
    for (auto& [_, r] : records_) out.push_back(std::move(r));
    records_.clear();
    return out;
}

}  // namespace talvoro::lsp
