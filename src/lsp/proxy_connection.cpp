/*
 * Takes a language server's record from start to Ready and holds client messages back until then.
 * The first `initialize` answer moves Connecting to Handshaking; become_ready_and_flush moves that
 * to Ready and queues what was held. One mutex guards the state, the held texts and the
 * `initialize` fields together, and waiters are woken after it is released. A caller told to
 * Forward must report a failed send through initialize_not_sent, or others go on waiting for its
 * answer.
 */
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

// Can run twice for one record, since ConnectionMap's destructor stops it and its own destructor
// does so again; `child_` and `input_` must not be null.
void ProxyConnection::stop() {
    child_->kill();
    input_->close();
}

WriteTicket ProxyConnection::write_frame(std::string frame) { return input_->enqueue(std::move(frame)); }

std::optional<ConnectionState> ProxyConnection::send_or_hold(std::string text, WriteTicket& sent,
                                                             bool write_now_allowed) {
    // Held from the state check to the enqueue or push_back: if the flush ran in between, a text
    // appended afterwards would be left behind in pending_. `sent` stays untouched when the text
    // is held.
    std::lock_guard lock(mutex_);
    if (state_ == ConnectionState::Ready || state_ == ConnectionState::Disconnected) {
        kestrel::progress_out(fmt::format("[WebSocket LSP Proxy] Sending to {}: {}", language_, text));
        sent = input_->enqueue(frame_message(text), write_now_allowed);
        return std::nullopt;
    }
    pending_.push_back(std::move(text));
    return state_;
}

bool ProxyConnection::note_initialize_answer(const nlohmann::json& result) {
    std::shared_ptr<Completion<bool>> wake;
    bool handshaking = false;
    {
        std::lock_guard lock(mutex_);
        if (!initialize_result_) initialize_result_ = result;
        wake = settle_initialize();
        // A later answer finds another state and gives false, so the caller sees true once per
        // record.
        if (state_ == ConnectionState::Connecting) {
            state_ = ConnectionState::Handshaking;
            handshaking = true;
        }
    }
    if (wake) wake->set(true);
    return handshaking;
}

std::shared_ptr<Completion<bool>> ProxyConnection::settle_initialize() {
    initialize_sent_id_.reset();
    // The exchange leaves null behind, so a completion is handed out once and set once. With no
    // `initialize` under way the result is null, hence the callers' check.
    return std::exchange(initialize_settled_, nullptr);
}

// Check and registration share one lock, so of two first calls one gets Forward and the other
// Wait. Say id 1 is forwarded and id 2 waits: an error answer to 1 settles without a result, and
// when 2 asks again it is forwarded in turn.
InitializeTurn ProxyConnection::take_initialize_turn(const nlohmann::json& id) {
    std::lock_guard lock(mutex_);
    if (initialize_result_) return {InitializeTurn::Kind::Answered, *initialize_result_, nullptr};
    // Not registered as sent, since no answer would come to settle it.
    if (output_ended_) return {InitializeTurn::Kind::Forward, nullptr, nullptr};
    if (initialize_settled_) return {InitializeTurn::Kind::Wait, nullptr, initialize_settled_};
    initialize_sent_id_ = id;
    initialize_settled_ = std::make_shared<Completion<bool>>();
    return {InitializeTurn::Kind::Forward, nullptr, nullptr};
}

bool ProxyConnection::initialize_pending() const {
    std::lock_guard lock(mutex_);
    return initialize_settled_ != nullptr;
}

void ProxyConnection::initialize_not_sent() {
    std::shared_ptr<Completion<bool>> wake;
    {
        std::lock_guard lock(mutex_);
        wake = settle_initialize();
    }
    if (wake) wake->set(true);
}

void ProxyConnection::note_server_message(const nlohmann::json& message) {
    // A response (no method) to the forwarded `initialize`, matched by its id: while that one is unanswered
    // no other request of the editor's has reached the server, since the rest is held back until Ready.
    if (!message.is_object() || message.contains("method")) return;
    auto id = message.find("id");
    if (id == message.end()) return;
    std::shared_ptr<Completion<bool>> wake;
    {
        std::lock_guard lock(mutex_);
        // Ids are compared as JSON values, so 1 and "1" do not match.
        if (!initialize_settled_ || !initialize_sent_id_ || *initialize_sent_id_ != *id) return;
        // An error leaves the result empty, which lets the next `initialize` through; a success
        // without `result` keeps null, which still counts as answered.
        if (!message.contains("error") && !initialize_result_)
            initialize_result_ = message.value("result", nlohmann::json());
        wake = settle_initialize();
    }
    wake->set(true);
}

void ProxyConnection::output_ended() {
    std::shared_ptr<Completion<bool>> wake;
    {
        std::lock_guard lock(mutex_);
        // Set in the same step as the settling, so a woken waiter that asks again gets Forward and
        // not another Wait.
        output_ended_ = true;
        wake = settle_initialize();
    }
    if (wake) wake->set(true);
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
    // Stopped explicitly, not just released: another holder of a record would otherwise keep its
    // server running.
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
    // Moving the pointers out leaves clear() no record to destroy, so no destructor, which kills a
    // process, runs under the map's lock.
    for (auto& [_, r] : records_) out.push_back(std::move(r));
    records_.clear();
    return out;
}

}  // namespace talvoro::lsp
