#pragma once
// The WebSocket proxy's language servers: at most one child process per language key, shared by every editor
// connection of that language. A record keeps the server's input queue, its state on the way to Ready, the
// client messages held back until then, the broadcast of its output and its first answer to `initialize`,
// which answers every later `initialize` of the editor (a server takes only one).

#include "lsp/broadcast.hpp"
#include "lsp/child_process.hpp"
#include "lsp/completion.hpp"
#include "lsp/server_input.hpp"

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talvoro::lsp {

enum class ConnectionState : std::uint8_t {
    Disconnected = 0,  // entered by nothing here
    Connecting = 1,    // process started; its answer to `initialize` not yet seen
    Handshaking = 2,   // answer seen; `initialized` sent or on its way
    Ready = 3,         // the flush after `initialized` has run; client messages go straight to the server
};
std::string_view state_name(ConnectionState state);

// A client's outgoing queue as the connections see it: puts one WebSocket text message on it and is false once
// the client has gone. Copies are cheap; each subscription keeps one.
using ClientSender = std::function<bool(std::string)>;

struct ConnectionOptions {
    std::chrono::milliseconds write_time_limit{10'000};  // a send waits this long for its own write
    std::chrono::milliseconds flush_delay{100};          // from a written `initialized` to Ready
    std::size_t max_queued_input = 64u * 1024 * 1024;    // bytes waiting behind a server that does not read
    std::size_t broadcast_room = 1024;
    std::chrono::milliseconds initialize_wait{60'000};  // a later `initialize` waits this long for the first's answer
};

// What to do with an editor's `initialize` for one server record.
struct InitializeTurn {
    enum class Kind {
        Forward,   // the first (or the first since an error answer): it goes to the server
        Answered,  // the server has answered one: `result` is that answer's result
        Wait,      // the first is on its way: wait for `settled`, then ask again
    };
    Kind kind = Kind::Forward;
    nlohmann::json result;
    std::shared_ptr<Completion<bool>> settled;
};

class ProxyConnection {
public:
    ProxyConnection(std::string language, std::optional<std::string> workspace, std::unique_ptr<ChildProcess> child,
                    std::shared_ptr<ServerInput> input, BroadcastSender<std::string> output);
    // Stops the server.
    ~ProxyConnection();
    ProxyConnection(const ProxyConnection&) = delete;
    ProxyConnection& operator=(const ProxyConnection&) = delete;

    // Any thread, all of them.
    const std::string& language() const { return language_; }
    const std::optional<std::string>& workspace() const { return workspace_; }
    pid_t pid() const { return child_->pid(); }
    ConnectionState state() const;
    std::size_t pending_count() const;
    // The `result` of the server's first answer to `initialize`, once it has come.
    std::optional<nlohmann::json> initialize_result() const;

    // A receiver of the server's messages from now on.
    BroadcastReceiver<std::string> subscribe();

    // Without waiting: none while the server runs, else its exit status as text.
    kestrel::Result<std::optional<std::string>> try_wait();

    // Kills the server; the record stays (its sends fail with the pipe's error) until a start replaces it.
    void kill_server();
    // Kills the server and closes its input; done when the record leaves the map.
    void stop();

    // Queues one whole frame for the server's input.
    WriteTicket write_frame(std::string frame);

    // The hold-back step, in one piece with the flush's move to Ready: when Ready the text is queued for the
    // server at once (behind everything flushed before it) and `sent` gets its ticket; otherwise the text is
    // appended to the held-back messages and the state it was held in is given. `write_now_allowed` as for
    // ServerInput::enqueue.
    std::optional<ConnectionState> send_or_hold(std::string text, WriteTicket& sent, bool write_now_allowed = true);

    // The output reader saw an answer with `result.capabilities`: Connecting becomes Handshaking (true when
    // it did), and the first such `result` is kept.
    bool note_initialize_answer(const nlohmann::json& result);

    // The editor's `initialize` with this `id`: forward it, answer it with the first result, or wait.
    InitializeTurn take_initialize_turn(const nlohmann::json& id);
    // Whether a forwarded `initialize` awaits its answer.
    bool initialize_pending() const;
    // The forwarded `initialize` did not reach the server: the next one goes as a first one.
    void initialize_not_sent();
    // Every message the server writes, from the output reader: an error answer to the forwarded `initialize`
    // lets the next one through; any other answer to it is kept as the first result.
    void note_server_message(const nlohmann::json& message);
    // The server's output has ended: nothing will answer, so a waiting `initialize` goes on to the server.
    void output_ended();

    // The flush: Handshaking becomes Ready, and every held-back message is queued for the server in order,
    // in the same step. Logs the READY and "Flushing" lines; gives each text with its ticket.
    std::vector<std::pair<std::string, WriteTicket>> become_ready_and_flush();

private:
    const std::string language_;
    const std::optional<std::string> workspace_;
    const std::unique_ptr<ChildProcess> child_;
    const std::shared_ptr<ServerInput> input_;
    BroadcastSender<std::string> output_;

    mutable std::mutex mutex_;
    ConnectionState state_ = ConnectionState::Connecting;
    std::vector<std::string> pending_;
    std::optional<nlohmann::json> initialize_result_;
    std::optional<nlohmann::json> initialize_sent_id_;  // the forwarded, unanswered `initialize`
    std::shared_ptr<Completion<bool>> initialize_settled_;
    bool output_ended_ = false;

    // With mutex_ held: the forwarded `initialize` is answered or failed; gives the waiters to wake.
    std::shared_ptr<Completion<bool>> settle_initialize();
};

// The proxy's servers by language key (exactly as the client names it). The map's lock is short and never held
// across a suspension, a process start or a write.
class ConnectionMap {
public:
    explicit ConnectionMap(ConnectionOptions options = {}) : options_(options) {}
    ~ConnectionMap();

    const ConnectionOptions& options() const { return options_; }

    // Any thread.
    std::shared_ptr<ProxyConnection> find(std::string_view language) const;
    std::vector<std::string> languages() const;
    // Takes every record out, leaving the map empty; the caller stops them (a released record stops itself).
    std::vector<std::shared_ptr<ProxyConnection>> take_all();

private:
    friend struct ConnectionMapInternals;  // ensure_language_server's steps
    using StartDone = std::shared_ptr<Completion<kestrel::Result<void>>>;

    const ConnectionOptions options_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<ProxyConnection>> records_;
    std::unordered_map<std::string, StartDone> starting_;  // starts in progress, which later callers wait for
};

using ConnectionMapPtr = std::shared_ptr<ConnectionMap>;

// Makes sure `language` has a running server (reusing it, or starting one when there is none or it has
// exited) and subscribes `client` to its output. Two calls for one language at once start one process.
kestrel::Task<kestrel::Result<void>> ensure_language_server(std::string language, ConnectionMapPtr map,
                                                            ClientSender client);
// The same, giving the record that `client` is now subscribed to.
kestrel::Task<kestrel::Result<std::shared_ptr<ProxyConnection>>> ensure_subscribed(std::string language,
                                                                                   ConnectionMapPtr map,
                                                                                   ClientSender client);

// Writes one message to the language's server, whatever its state, and waits (with the map's time limit) for
// that write: "No connection found for language: {}", "Failed to write to {} stdin: {}".
kestrel::Task<kestrel::Result<void>> send_to_server(ConnectionMapPtr map, std::string language, std::string text);
// The same, to one record's server (whatever the map holds now).
kestrel::Task<kestrel::Result<void>> send_to_connection(std::shared_ptr<ProxyConnection> record, std::string text,
                                                        std::chrono::milliseconds write_time_limit);

// A client message that must wait for Ready: sent as send_to_server does when the server is Ready, else held
// back (the state it was held in is given), in one step against the flush.
struct SendOrHold {
    enum class Kind { Sent, Held, NoConnection, Failed };
    Kind kind;
    ConnectionState held_in = ConnectionState::Disconnected;
    std::string error;  // Failed: "Failed to write to {} stdin: {}"; NoConnection: "No connection found ..."
};
kestrel::Task<SendOrHold> send_or_hold(ConnectionMapPtr map, std::string language, std::string text);

}  // namespace talvoro::lsp
