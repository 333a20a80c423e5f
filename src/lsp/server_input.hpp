#pragma once
// A server's standard input with a write queue of its own: frames go out whole and in the order queued,
// while callers wait (with a time limit) only for their own frame. A frame queued while nothing
// waits goes into the pipe at once when it has room. A server that stops reading holds up its own queue and
// nothing else.

#include "lsp/completion.hpp"

#include <kestrel/result.hpp>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::lsp {

// The outcome of one queued frame: success or the system's error text.
using WriteOutcome = kestrel::Result<void>;
using WriteTicket = std::shared_ptr<Completion<WriteOutcome>>;

class ServerInput : public std::enable_shared_from_this<ServerInput> {
public:
    // `max_queued` bounds the bytes waiting behind a server that does not read.
    ServerInput(boost::asio::posix::stream_descriptor pipe, std::size_t max_queued);

    // Any thread. Queues one whole frame; the ticket completes when it has been written or failed.
    // `write_now_allowed`: when nothing is queued, the frame may be written on the caller's thread at once.
    WriteTicket enqueue(std::string frame, bool write_now_allowed = true);

    // Any thread. Closes the pipe; frames still queued fail.
    void close();

private:
    struct Entry {
        std::string frame;
        WriteTicket ticket;
        std::size_t written = 0;  // bytes of the frame already in the pipe
    };
    kestrel::Task<void> drain();
    // With mutex_ held and no drain running: writes what the pipe takes without waiting. None when it is full
    // (`written` says how far it got), else the outcome.
    std::optional<WriteOutcome> write_now(const std::string& frame, std::size_t& written);

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    boost::asio::posix::stream_descriptor pipe_;  // used on strand_ only
    std::mutex mutex_;
    std::deque<Entry> queue_;
    std::size_t queued_bytes_ = 0;
    const std::size_t max_queued_;
    bool draining_ = false;
    std::size_t in_flight_ = 0;  // entries at the front that the drain is writing
    bool closed_ = false;
};

}  // namespace talvoro::lsp
