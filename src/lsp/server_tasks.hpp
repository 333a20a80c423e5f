#pragma once
// The tasks that run beside each proxy language server: the output reader (frames, the `initialize` answer,
// the proxy's own `initialized`, the broadcast), the flush to Ready, the error-output reader, and one
// forwarding task per subscribed client.

#include "lsp/proxy_connection.hpp"
#include "lsp/protocol.hpp"

#include <kestrel/log.hpp>

#include <boost/asio/posix/stream_descriptor.hpp>

#include <array>
#include <memory>
#include <string>

namespace talvoro::lsp {

// A server's standard output, read 8 KiB at a time into the frame reader.
class ServerOutput {
public:
    ServerOutput(boost::asio::posix::stream_descriptor pipe, std::string language)
        : pipe_(std::move(pipe)),
          frames_(std::move(language), [](const std::string& line) { kestrel::progress_out(line); }) {}

    // Inside a task; one call at a time. One whole message, the end of the stream, or an error.
    kestrel::Task<ReadOutcome> read_framed_message();

private:
    boost::asio::posix::stream_descriptor pipe_;
    FrameReader frames_;
    std::array<char, 8192> buffer_{};
};

kestrel::Task<void> stdout_reader(std::unique_ptr<ServerOutput> output, std::string language,
                                  std::weak_ptr<ProxyConnection> record, BroadcastSender<std::string> output_tx,
                                  ConnectionOptions options);

kestrel::Task<void> stderr_reader(boost::asio::posix::stream_descriptor pipe, std::string language);
// Reads a server's standard error to its end, one "{label} stderr: {line}" line each, so the server never
// blocks on a full pipe.
kestrel::Task<void> drain_stderr(boost::asio::posix::stream_descriptor pipe, std::string label);

kestrel::Task<void> flush_pending_messages(std::string language, std::weak_ptr<ProxyConnection> record,
                                           ConnectionOptions options);

enum class Subscriber { First, Later };
kestrel::Task<void> forward_to_client(BroadcastReceiver<std::string> receiver, ClientSender client, Subscriber variant);

// Waits for one write to the language's server and logs its outcome as send_to_server does; the error text
// is "Failed to write to {} stdin: {}".
kestrel::Task<kestrel::Result<void>> await_server_write(std::string language, WriteTicket ticket,
                                                        std::chrono::milliseconds limit);

}  // namespace talvoro::lsp
