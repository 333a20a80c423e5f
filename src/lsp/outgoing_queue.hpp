#pragma once
// An editor connection's outgoing queue: any number of producers (the session's replies and every subscription
// to a server's output), one consumer, the task that writes to the WebSocket. Once closed it takes nothing more,
// what was still queued is dropped, and the consumer stops.

#include "lib/async_queue.hpp"
#include "lsp/proxy_connection.hpp"

#include <memory>
#include <string>

namespace talvoro::lsp {

class OutgoingQueue : public std::enable_shared_from_this<OutgoingQueue> {
public:
    // Any thread. False once the queue is closed (the message is dropped).
    bool push(std::string message) { return queue_.push(std::move(message)); }
    // Any thread. What is still queued is dropped; a waiting consumer ends.
    void close() { queue_.close(AsyncQueue<std::string>::OnClose::drop_queued); }
    bool closed() const { return queue_.closed(); }

    // A handle for the producers: puts one text message on the queue, false once the queue is closed.
    ClientSender sender() {
        return [self = shared_from_this()](std::string message) { return self->push(std::move(message)); };
    }

    // Inside the one consumer task: every message waiting (at least one), or none once the queue is closed.
    kestrel::Task<std::optional<std::deque<std::string>>> take_all() { return queue_.take_all(); }

private:
    AsyncQueue<std::string> queue_;
};

}  // namespace talvoro::lsp
