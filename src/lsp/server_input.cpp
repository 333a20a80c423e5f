#include "lsp/server_input.hpp"

#include "lsp/protocol.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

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
    : strand_(asio::make_strand(pipe.get_executor())), pipe_(std::move(pipe)), max_queued_(max_queued) {}

WriteTicket ServerInput::enqueue(std::string frame) {
    auto ticket = std::make_shared<Completion<WriteOutcome>>();
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return finished(kestrel::make_error(kStopped));
        if (queued_bytes_ + frame.size() > max_queued_ && !queue_.empty()) {
            return finished(kestrel::make_error(
                fmt::format("the server is not reading its input ({} bytes are waiting)", queued_bytes_)));
        }
        queued_bytes_ += frame.size();
        queue_.push_back({std::move(frame), ticket});
        start = !std::exchange(draining_, true);
    }
    if (start) asio::co_spawn(strand_, drain(), asio::detached);
    return ticket;
}

void ServerInput::close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        // The frame being written (the front while draining) fails when the pipe closes under it.
        auto keep = draining_ && !queue_.empty() ? 1 : 0;
        while (queue_.size() > static_cast<std::size_t>(keep)) {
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
    for (;;) {
        // The front stays put while it is written: only this loop pops it, and close() keeps it.
        const std::string* frame;
        WriteTicket ticket;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                draining_ = false;
                co_return;
            }
            frame = &queue_.front().frame;
            ticket = queue_.front().ticket;
        }
        WriteOutcome outcome = kestrel::success();
        if (!pipe_.is_open()) {
            outcome = kestrel::make_error(kStopped);
        } else {
            auto [ec, n] = co_await asio::async_write(pipe_, asio::buffer(*frame), asio::as_tuple(asio::use_awaitable));
            if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
                outcome = kestrel::make_error(kStopped);
            } else if (ec) {
                outcome = kestrel::make_error(write_error_text(ec));
            }
        }
        {
            std::lock_guard lock(mutex_);
            queued_bytes_ -= queue_.front().frame.size();
            queue_.pop_front();
        }
        ticket->set(std::move(outcome));
    }
}

}  // namespace talvoro::lsp
