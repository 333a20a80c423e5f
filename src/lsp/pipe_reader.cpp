#include "lsp/pipe_reader.hpp"

#include "lsp/protocol.hpp"

#include <boost/asio/as_tuple.hpp>

#include <algorithm>

namespace talvoro::lsp {

namespace asio = boost::asio;

PipeReader::PipeReader(asio::posix::stream_descriptor pipe, std::size_t buffer_size)
    : pipe_(std::move(pipe)), chunk_(buffer_size) {}

void PipeReader::compact() {
    if (pos_ == 0) return;
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ >= chunk_.size()) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
}

kestrel::Task<bool> PipeReader::fill() {
    if (eof_ || !error_.empty()) co_return false;
    compact();
    auto [ec, n] = co_await pipe_.async_read_some(asio::buffer(chunk_), asio::as_tuple(asio::use_awaitable));
    if (n > 0) buffer_.append(chunk_.data(), n);
    if (ec == asio::error::eof) {
        eof_ = true;
    } else if (ec) {
        const bool system =
            ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category();
        error_ = system ? os_error_text(ec.value()) : ec.message();
    }
    co_return n > 0;
}

kestrel::Task<PipeRead> PipeReader::read_line(std::size_t max_line) {
    std::size_t scanned = 0;
    bool too_long = false;
    for (;;) {
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
        auto lf = std::find(begin + static_cast<std::ptrdiff_t>(scanned), buffer_.end(), '\n');
        if (lf != buffer_.end()) {
            const std::size_t len = static_cast<std::size_t>(lf - begin) + 1;
            std::string line = too_long ? std::string() : buffer_.substr(pos_, len);
            pos_ += len;
            if (too_long || len - 1 > max_line) co_return PipeRead{PipeRead::Kind::TooLong, {}};
            co_return PipeRead{PipeRead::Kind::Data, std::move(line)};
        }
        scanned = available();
        if (scanned > max_line) {
            // Dropped as it comes, so a line without end takes no memory.
            too_long = true;
            pos_ = buffer_.size();
            scanned = 0;
        }
        if (!co_await fill()) {
            if (!error_.empty()) co_return PipeRead{PipeRead::Kind::Error, error_};
            if (too_long) {
                pos_ = buffer_.size();
                co_return PipeRead{PipeRead::Kind::TooLong, {}};
            }
            if (available() == 0) co_return PipeRead{PipeRead::Kind::Eof, {}};
            std::string rest = buffer_.substr(pos_);
            pos_ = buffer_.size();
            co_return PipeRead{PipeRead::Kind::Data, std::move(rest)};
        }
    }
}

kestrel::Task<PipeRead> PipeReader::read_exact(std::size_t n) {
    std::string out;
    out.reserve(n);
    for (;;) {
        const std::size_t take = std::min(n - out.size(), available());
        out.append(buffer_, pos_, take);
        pos_ += take;
        if (out.size() == n) co_return PipeRead{PipeRead::Kind::Data, std::move(out)};
        if (!co_await fill()) {
            if (!error_.empty()) co_return PipeRead{PipeRead::Kind::Error, error_};
            if (available() == 0) co_return PipeRead{PipeRead::Kind::Eof, std::move(out)};
        }
    }
}

kestrel::Task<PipeRead> PipeReader::skip(std::uint64_t n) {
    for (;;) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, available()));
        pos_ += take;
        n -= take;
        if (n == 0) co_return PipeRead{PipeRead::Kind::Data, {}};
        if (!co_await fill()) {
            if (!error_.empty()) co_return PipeRead{PipeRead::Kind::Error, error_};
            if (available() == 0) co_return PipeRead{PipeRead::Kind::Eof, {}};
        }
    }
}

}  // namespace talvoro::lsp
