#pragma once
// The TypeScript server's JSON-RPC channel: whole framed messages into its input (through the input queue, so
// a server that stops reading costs a bounded wait), framed messages out of its output, request identifiers,
// and the reader task that hands each response to the request waiting for it.

#include "lsp/child_process.hpp"
#include "lsp/completion.hpp"
#include "lsp/pipe_reader.hpp"
#include "lsp/server_input.hpp"

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace talvoro::lsp {

struct ChannelOptions {
    std::chrono::milliseconds write_time_limit{10'000};  // a write that the server does not take in this time fails
    std::size_t max_queued_input = 64u * 1024 * 1024;
};

struct ChannelRead {
    enum class Kind { Message, Eof, Error };
    Kind kind = Kind::Eof;
    nlohmann::json message;
    std::string error;
};

class LspProtocol {
public:
    // Takes the standard input and output out of a freshly spawned child: "Failed to capture stdin of language
    // server", "Failed to capture stdout of language server".
    static kestrel::Result<std::shared_ptr<LspProtocol>> create(ChildProcess& child, ChannelOptions options = {});
    LspProtocol(std::optional<boost::asio::posix::stream_descriptor> in,
                std::optional<boost::asio::posix::stream_descriptor> out, ChannelOptions options = {});

    // Inside a task; any number at once. One whole message, compact, keys as the value holds them.
    kestrel::Task<kestrel::Result<void>> write_lsp_message(const nlohmann::json& message);
    // Any thread. Queues one message without waiting for it (the reader's own answers to the server).
    void post_lsp_message(const nlohmann::json& message);

    // Inside a task; only the reader task. The next message, the end of the output, or an error after which
    // reading can go on.
    kestrel::Task<ChannelRead> read_lsp_message();

    // Any thread. The request identifier to use next: 1 first, wrapping to 0 after the largest.
    std::uint32_t take_id() { return next_id_.fetch_add(1); }

    // Any thread. No more writes; queued ones fail.
    void close_input();

private:
    std::shared_ptr<ServerInput> stdin_;
    std::unique_ptr<PipeReader> stdout_;
    ChannelOptions options_;
    std::optional<std::uint64_t> pending_length_;
    std::string header_buffer_;
    std::atomic<std::uint32_t> next_id_{1};
};

// One request's reply slot: the reply, or none when the server's output ended first.
struct PendingReply {
    Completion<std::optional<nlohmann::json>> reply;
};

// Requests waiting for their responses, by identifier. Once the server's output has ended every slot, and any
// slot made later, gets none at once.
class PendingRequests {
public:
    std::shared_ptr<PendingReply> insert(std::uint32_t id);
    // Removes the entry of `id` and gives it, if there was one.
    std::shared_ptr<PendingReply> take(std::uint32_t id);
    // The requester stopped waiting: a late response finds no entry.
    void abandon(std::uint32_t id);
    void close_all();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<PendingReply>> slots_;
    bool closed_ = false;
};

// Inside a task: reads until the server's output ends, delivering responses and answering the server's own
// requests with "method not found".
kestrel::Task<void> run_typescript_reader(std::shared_ptr<LspProtocol> protocol,
                                          std::shared_ptr<PendingRequests> pending);

// The server's answer to one of its own requests that this client does not serve.
nlohmann::json method_not_found(const nlohmann::json& id, const std::string& method);

}  // namespace talvoro::lsp
