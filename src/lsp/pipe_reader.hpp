#pragma once
// A server's output pipe read through a buffer, a line or a counted run of bytes at a time, inside a task: the
// managers' readers wait on the pipe without holding up a worker thread.

#include <kestrel/runtime.hpp>

#include <boost/asio/posix/stream_descriptor.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace talvoro::lsp {

struct PipeRead {
    enum class Kind {
        Data,     // `data` holds what was asked for
        Eof,      // the stream ended first (a line: nothing was left; bytes: `data` holds what came)
        TooLong,  // a line longer than the limit; it has been skipped up to its line feed
        Error,    // `data` is the system's error text
    };
    Kind kind = Kind::Data;
    std::string data;
};

class PipeReader {
public:
    PipeReader(boost::asio::posix::stream_descriptor pipe, std::size_t buffer_size = 8192);

    // Inside a task; one call at a time. The bytes up to and including the next line feed, or what is left
    // at the end of the stream.
    kestrel::Task<PipeRead> read_line(std::size_t max_line);
    // Exactly `n` bytes.
    kestrel::Task<PipeRead> read_exact(std::size_t n);
    // Reads and drops `n` bytes, storing none of them.
    kestrel::Task<PipeRead> skip(std::uint64_t n);

private:
    // One read from the pipe into the buffer; false at the end of the stream or on an error (in error_).
    kestrel::Task<bool> fill();
    std::size_t available() const { return buffer_.size() - pos_; }
    void compact();

    boost::asio::posix::stream_descriptor pipe_;
    std::vector<char> chunk_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    std::string error_;
};

}  // namespace talvoro::lsp
