#include "lsp/server_input.hpp"

#include "lsp/protocol.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace talvoro::lsp {

namespace asio = boost::asio;

namespace {

constexpr const char* kStopped = "the language server has been stopped";

std::string write_error_text(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
        return os_error_text(ec.value());
    return ec.message();
}

WriteTicket finished(WriteOutcome outcome) {
    auto t = std::make_shared<Completion<WriteOutcome>>();
    t->set(std::move(outcome));
    return t;
}

}  // namespace

ServerInput::ServerInput(asio::posix::stream_descriptor pipe, std::size_t max_queued)
    : strand_(asio::make_strand(pipe.get_executor())), pipe_(std::move(pipe)), max_queued_(max_queued) {
    // Writes made at once by enqueue() must never block the caller.
    int fd = pipe_.native_handle();
    if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::optional<WriteOutcome> ServerInput::write_now(const std::string& frame, std::size_t& written) {
    while (written < frame.size()) {
        ssize_t n = ::write(pipe_.native_handle(), frame.data() + written, frame.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return std::nullopt;
        } else {
            return kestrel::make_error(n < 0 ? os_error_text(errno) : "the pipe accepted no bytes");
        }
    }
    return kestrel::success();
}

WriteTicket ServerInput::enqueue(std::string frame, bool write_now_allowed) {
    auto ticket = std::make_shared<Completion<WriteOutcome>>();
    bool start = false;
    std::optional<WriteOutcome> done;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return finished(kestrel::make_error(kStopped));
        if (queued_bytes_ + frame.size() > max_queued_ && !queue_.empty()) {
            return finished(kestrel::make_error(
                fmt::format("the server is not reading its input ({} bytes are waiting)", queued_bytes_)));
        }
        std::size_t written = 0;
        // Nothing queued: written here and now while the pipe has room (under the lock, so close() cannot
        // close the descriptor meanwhile); what the pipe does not take goes to the drain. A caller with more
        // messages right behind this one leaves it to the drain, which writes them together.
        if (!draining_ && write_now_allowed) done = write_now(frame, written);
        if (!done) {
            queued_bytes_ += frame.size();
            queue_.push_back({std::move(frame), ticket, written});
            start = !std::exchange(draining_, true);
        }
    }
    if (done) ticket->set(std::move(*done));
    if (start) asio::co_spawn(strand_, drain(), asio::detached);
    return ticket;
}

void ServerInput::close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        // The frames being written fail when the pipe closes under them.
        while (queue_.size() > in_flight_) {
            dropped.push_back(std::move(queue_.back()));
            queue_.pop_back();
        }
    }
    for (auto& e : dropped) e.ticket->set(kestrel::make_error(kStopped));
    asio::post(strand_, [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->pipe_.close(ignored);
    });
}

kestrel::Task<void> ServerInput::drain() {
    auto self = shared_from_this();
    // Everything queued goes out in one gathering write (a burst of small messages is one write for the
    // server to read, as from a client writing straight to it); the frames stay whole and in order.
    constexpr std::size_t kBatchBytes = 256 * 1024;
    std::vector<asio::const_buffer> buffers;
    for (;;) {
        std::size_t count = 0;
        buffers.clear();
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                draining_ = false;
                co_return;
            }
            // The entries stay put while they are written: only this loop pops them, close() keeps them, and
            // a deque's elements do not move when more are appended.
            std::size_t bytes = 0;
            for (const Entry& e : queue_) {
                buffers.push_back(asio::buffer(e.frame) + e.written);
                bytes += e.frame.size() - e.written;
                ++count;
                if (bytes >= kBatchBytes) break;
            }
            in_flight_ = count;
        }
        WriteOutcome outcome = kestrel::success();
        if (!pipe_.is_open()) {
            outcome = kestrel::make_error(kStopped);
        } else {
            auto [ec, n] = co_await asio::async_write(pipe_, buffers, asio::as_tuple(asio::use_awaitable));
            if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
                outcome = kestrel::make_error(kStopped);
            } else if (ec) {
                outcome = kestrel::make_error(write_error_text(ec));
            }
        }
        std::vector<WriteTicket> done;
        done.reserve(count);
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < count; ++i) {
                queued_bytes_ -= queue_.front().frame.size();
                done.push_back(std::move(queue_.front().ticket));
                queue_.pop_front();
            }
            in_flight_ = 0;
        }
        for (auto& ticket : done) ticket->set(outcome);
    }
}

}  // namespace talvoro::lsp
