/*
 * Carries bytes between a language server's pipes and its clients, as tasks that run side by side.
 * stdout_reader takes whole messages from ServerOutput, shows some of them to the connection
 * record and broadcasts the text, which forward_to_client hands to one client. A result with
 * capabilities starts a chain: the initialized notification is queued, send_initialized waits for
 * that write, and flush_pending_messages then releases the held messages. Tasks that need the
 * record keep a weak pointer and lock it only between waits, so a task waiting on a pipe does not
 * keep the record alive.
 */
#include "lsp/server_tasks.hpp"

#include "lib/text.hpp"

#include <kestrel/log.hpp>

#include <boost/asio/as_tuple.hpp>
#include <fmt/format.h>

namespace talvoro::lsp {

namespace asio = boost::asio;

namespace {

// Bounds the unfinished line kept between reads. Up to 65536 bytes are carried over and a read
// adds at most 8192, so the buffer stays within 73728 bytes even if no newline comes.
constexpr std::size_t kLongestStderrLine = 64 * 1024;

std::string read_error_text(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
        return os_error_text(ec.value());
    return ec.message();
}

std::string timed_out(std::chrono::milliseconds limit) {
    return fmt::format("timed out after {} ms (the server is not reading its input)", limit.count());
}

// {"jsonrpc":"2.0","method":"initialized","params":{}}: built as a map, so its members come out sorted.
std::string initialized_notification() {
    nlohmann::json n;
    n["jsonrpc"] = "2.0";
    n["method"] = "initialized";
    // An explicit empty object, because a default json value would be written as null.
    n["params"] = nlohmann::json::object();
    return n.dump();
}

// The `result` of an answer to `initialize`: an object member `result` that is an object with `capabilities`.
const nlohmann::json* initialize_result_of(const nlohmann::json& message) {
    if (!message.is_object()) return nullptr;
    auto r = message.find("result");
    // An error answer has no `result` and ends here, as does the result of another request, unless
    // it happens to contain `capabilities`.
    if (r == message.end() || !r->is_object() || !r->contains("capabilities")) return nullptr;
    // Points into `message`, so it is valid only while that value lives unchanged.
    return &*r;
}

// Parameters are taken by value because the task is spawned and outlives the reader's loop step
// that created them. A timeout or failed write returns before the flush, so held messages are not
// released from here.
kestrel::Task<void> send_initialized(std::string language, std::weak_ptr<ProxyConnection> weak, WriteTicket ticket,
                                     ConnectionOptions options) {
    // Two layers: an empty outer value means the time limit passed, and the inner value is the
    // outcome of the write itself.
    auto written = co_await ticket->wait_for(options.write_time_limit);
    if (!written) {
        kestrel::progress_err(fmt::format("[WebSocket LSP Proxy] Failed to send initialized notification to {}: {}",
                                          language, timed_out(options.write_time_limit)));
        co_return;
    }
    if (!*written) {
        kestrel::progress_err(fmt::format("[WebSocket LSP Proxy] Failed to send initialized notification to {}: {}",
                                          language, written->message()));
        co_return;
    }
    kestrel::progress_out(fmt::format("[WebSocket LSP Proxy] Sent initialized notification to {}", language));
    co_await flush_pending_messages(std::move(language), std::move(weak), options);
}

}  // namespace

kestrel::Task<ReadOutcome> ServerOutput::read_framed_message() {
    for (;;) {
        // Asked before reading, since one read can bring several frames: the rest are returned by
        // later calls without touching the pipe. A partial frame stays in frames_ until more bytes
        // arrive.
        if (auto r = frames_.next()) co_return std::move(*r);
        auto [ec, n] = co_await pipe_.async_read_some(asio::buffer(buffer_), asio::as_tuple(asio::use_awaitable));
        // Bytes are fed before the error code is examined, so data that came along with an error
        // is not lost to the frame reader.
        if (n > 0) frames_.feed(std::string_view(buffer_.data(), n));
        if (ec == asio::error::eof) {
            // The loop goes round once more and next() decides what the end means, given what is
            // still buffered.
            frames_.feed_eof();
        } else if (ec) {
            co_return ReadOutcome::error(read_error_text(ec));
        }
    }
}

kestrel::Task<kestrel::Result<void>> await_server_write(std::string language, WriteTicket ticket,
                                                        std::chrono::milliseconds limit) {
    // Running out of time ends only the wait. The frame may still reach the server later, so an
    // error from here does not prove that it was not delivered.
    auto written = co_await ticket->wait_for(limit);
    std::string error;
    if (!written) {
        // The frame stays queued: cutting it short would break the framing of everything after it.
        error = timed_out(limit);
    } else if (!*written) {
        error = written->message();
    } else {
        kestrel::progress_out(fmt::format("[WebSocket LSP Proxy] ✅ Message sent to {} language server", language));
        co_return kestrel::success();
    }
    kestrel::progress_err(fmt::format("[WebSocket LSP Proxy] ❌ Failed to write to {} stdin: {}", language, error));
    co_return kestrel::make_error(fmt::format("Failed to write to {} stdin: {}", language, error));
}

kestrel::Task<void> stdout_reader(std::unique_ptr<ServerOutput> output, std::string language,
                                  std::weak_ptr<ProxyConnection> weak, BroadcastSender<std::string> output_tx,
                                  ConnectionOptions options) {
    kestrel::progress_out(fmt::format("[WebSocket LSP Proxy] 📖 Starting stdout reader for {}", language));
    std::uint32_t count = 0;
    for (;;) {
        ReadOutcome r = co_await output->read_framed_message();
        if (r.kind == ReadOutcome::Kind::Eof) {
            kestrel::progress_out(fmt::format("[WebSocket LSP Proxy] EOF from {} server", language));
            break;
        }
        if (r.kind == ReadOutcome::Kind::Error) {
            kestrel::progress_err(fmt::format("[WebSocket LSP Proxy] Read error for {}: {}", language, r.text));
            // Nothing after a broken frame can be trusted: the server goes, its record stays until the next
            // start for the language replaces it, and the editor learns of it from its next write.
            if (auto record = weak.lock()) record->kill_server();
            break;
        }
        ++count;
        kestrel::progress_out(fmt::format("[WebSocket LSP Proxy] Got message #{} from {} server: {}", count, language,
                                          message_preview(r.text)));
        // Held from here to the reset below, with no suspension in between. If the record is gone,
        // the message is still broadcast, just not examined.
        auto record = weak.lock();
        // Parsed only when it can matter: an answer to `initialize` names "capabilities" (a key spelled with
        // \u escapes is parsed too), and any answer may settle a forwarded `initialize`.
        const bool parse =
            record && (record->initialize_pending() || r.text.find("capabilities") != std::string::npos ||
                       r.text.find("\\u") != std::string::npos);
        // Parsing does not throw here: malformed text gives a discarded value, the same as text
        // that was not parsed. Either way the raw text goes on to the subscribers.
        auto json =
            parse ? nlohmann::json::parse(r.text, nullptr, false) : nlohmann::json(nlohmann::json::value_t::discarded);
        // A value that is not discarded implies `parse`, and so a non-null record.
        if (!json.is_discarded()) {
            record->note_server_message(json);
            if (const nlohmann::json* result = initialize_result_of(json)) {
                if (record->note_initialize_answer(*result))
                    kestrel::progress_out(
                        fmt::format("[WebSocket LSP Proxy] {} transitioned to HANDSHAKING", language));
                // Not awaited here: the reader keeps draining the server while its input is written.
                auto ticket = record->write_frame(frame_message(initialized_notification()));
                // The task waits for the write and the flush delay on its own; awaiting it here
                // could stall both sides, with the server blocked on its full output while its
                // input waits.
                kestrel::Runtime::get().spawn(send_initialized(language, weak, std::move(ticket), options));
            }
        }
        record.reset();
        // Last use of the text, so it is moved. Having no subscribers is only logged, and reading
        // continues to keep the server's output pipe from filling.
        if (!output_tx.send(std::move(r.text))) {
            kestrel::progress_out(
                fmt::format("[WebSocket LSP Proxy] No active subscribers for {}: {}", language, "channel closed"));
        }
    }
    // Reached after both end of stream and a read error, so the record hears of the end in either
    // case.
    if (auto record = weak.lock()) record->output_ended();
    kestrel::progress_out(
        fmt::format("[WebSocket LSP Proxy] Output reader for {} terminated after {} messages", language, count));
}

kestrel::Task<void> flush_pending_messages(std::string language, std::weak_ptr<ProxyConnection> weak,
                                           ConnectionOptions options) {
    co_await kestrel::sleep_for(options.flush_delay);
    // Locked only after the delay, as the record may disappear during it; then there is nothing to
    // flush.
    auto record = weak.lock();
    if (!record) co_return;
    auto sent = record->become_ready_and_flush();
    // The tickets are enough from here on, so the record is not kept alive through the waits.
    record.reset();
    // The writes are awaited one after another, each with a time limit of its own. A failed one is
    // logged and the rest are still awaited.
    for (auto& [text, ticket] : sent) {
        auto r = co_await await_server_write(language, std::move(ticket), options.write_time_limit);
        if (!r) kestrel::progress_err("[WebSocket LSP Proxy] Failed to flush buffered message: " + r.message());
    }
}

kestrel::Task<void> forward_to_client(BroadcastReceiver<std::string> receiver, ClientSender client,
                                      Subscriber variant) {
    for (;;) {
        auto got = co_await receiver.recv();
        // Any status but a value ends the forwarding, not just a closed channel.
        if (got.status != BroadcastReceiver<std::string>::Status::Value) co_return;
        if (!client(std::move(*got.value))) {
            kestrel::progress_out(variant == Subscriber::First
                                      ? "[WebSocket LSP Proxy] Broadcast subscriber disconnected"
                                      : "[WebSocket LSP Proxy] New subscriber disconnected");
            co_return;
        }
    }
}

// Not a coroutine itself: it passes on the task of drain_stderr, whose by-value parameters own the
// pipe and the label.
kestrel::Task<void> stderr_reader(asio::posix::stream_descriptor pipe, std::string language) {
    return drain_stderr(std::move(pipe), "[WebSocket LSP Proxy] " + language);
}

kestrel::Task<void> drain_stderr(asio::posix::stream_descriptor pipe, std::string label) {
    std::array<char, 8192> buffer{};
    std::string line;
    // Whatever the bytes, they are drained: a server blocked on a full error pipe would stop answering.
    auto emit = [&](std::string_view raw) {
        // The bytes need not be valid UTF-8, nor end on a character boundary when an overlong line
        // is cut.
        std::string text = text::utf8_lossy(raw);
        kestrel::progress_err(fmt::format("{} stderr: {}", label, trim_white_space(text)));
    };
    for (;;) {
        auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        // `line` may already hold the start of a line from earlier reads. On an error `n` can be 0
        // and nothing is added.
        line.append(buffer.data(), n);
        std::size_t start = 0;
        // With "ab\ncd\ne" this emits bytes 0 to 2, then 3 to 5, and leaves `start` at 6. The
        // erase below then keeps just "e" for the next read.
        for (auto lf = line.find('\n'); lf != std::string::npos; lf = line.find('\n', start)) {
            emit(std::string_view(line).substr(start, lf + 1 - start));
            start = lf + 1;
        }
        line.erase(0, start);
        if (line.size() > kLongestStderrLine) {
            emit(line);
            line.clear();
        }
        if (ec == asio::error::eof) {
            // The last line may lack a newline, so what remains is emitted at the end of the
            // stream.
            if (!line.empty()) emit(line);
            co_return;
        }
        if (ec) {
            kestrel::progress_err(fmt::format("{} stderr read error: {}", label, read_error_text(ec)));
            co_return;
        }
    }
}

}  // namespace talvoro::lsp
