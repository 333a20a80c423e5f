/*
 * Carries JSON-RPC messages over a child's standard streams and pairs responses with the requests
 * waiting for them. Outgoing values are serialized, framed and put on the input queue; incoming
 * bytes pass from header block to length to checked and parsed body. Reading belongs to one task,
 * since pending_length_ and header_buffer_ hold its progress without a lock. PendingRequests is
 * shared under its own mutex: insert the slot before writing the request, or a quick response
 * finds no entry and is dropped.
 */
#include "lsp/protocol_channel.hpp"

#include "lsp/protocol.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

namespace talvoro::lsp {

namespace {

constexpr std::string_view kLengthName = "Content-Length:";

ChannelRead failed(std::string text) { return ChannelRead{ChannelRead::Kind::Error, nullptr, std::move(text)}; }

// The value of the first line of the block that begins with "Content-Length:" and holds a number between its
// first colon and the next one.
std::optional<std::uint64_t> length_of_block(std::string_view block) {
    // A line whose value does not parse is passed over, not taken as a failure: "Content-Length:
    // x" followed by "Content-Length: 42" gives 42. The name must match in case and from the
    // line's first character.
    while (!block.empty()) {
        auto lf = block.find('\n');
        std::string_view line = block.substr(0, lf);
        block = lf == std::string_view::npos ? std::string_view() : block.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, kLengthName.size()) != kLengthName) continue;
        std::string_view value = line.substr(kLengthName.size());
        value = value.substr(0, value.find(':'));
        auto parsed = parse_content_length(trim_white_space(value));
        if (parsed.value) return parsed.value;
    }
    return std::nullopt;
}

}  // namespace

kestrel::Result<std::shared_ptr<LspProtocol>> LspProtocol::create(ChildProcess& child, ChannelOptions options) {
    auto in = child.take_stdin();
    if (!in) return kestrel::make_error("Failed to capture stdin of language server");
    auto out = child.take_stdout();
    if (!out) return kestrel::make_error("Failed to capture stdout of language server");
    return std::make_shared<LspProtocol>(std::move(in), std::move(out), options);
}

LspProtocol::LspProtocol(std::optional<boost::asio::posix::stream_descriptor> in,
                         std::optional<boost::asio::posix::stream_descriptor> out, ChannelOptions options)
    : options_(options) {
    if (in) stdin_ = std::make_shared<ServerInput>(std::move(*in), options.max_queued_input);
    if (out) stdout_ = std::make_unique<PipeReader>(std::move(*out), 8192);
    header_buffer_.reserve(8192);
}

// `message` is a reference, so it must live until the task has run up to the enqueue. dump()
// throws on a string that is not valid UTF-8, which becomes an error before anything is queued.
kestrel::Task<kestrel::Result<void>> LspProtocol::write_lsp_message(const nlohmann::json& message) {
    std::string text;
    try {
        text = message.dump();
    } catch (const std::exception& e) {
        co_return kestrel::make_error(fmt::format("Failed to serialize message: {}", e.what()));
    }
    if (!stdin_) co_return kestrel::make_error("Language server stdin not available");
    auto ticket = stdin_->enqueue(frame_message(text));
    auto written = co_await ticket->wait_for(options_.write_time_limit);
    // Two layers: an empty `written` means the wait ran out, a filled one holds the write's own
    // outcome. A timeout does not take the frame back out of the queue here, so the server may
    // still get the message.
    if (!written) {
        co_return kestrel::make_error(
            fmt::format("Failed to write to language server stdin: timed out after {} ms (the server is not reading "
                        "its input)",
                        options_.write_time_limit.count()));
    }
    if (!*written) co_return kestrel::make_error("Failed to write to language server stdin: " + written->message());
    co_return kestrel::success();
}

// Bytes that are not UTF-8 are replaced instead of making dump() throw: run_typescript_reader
// calls this without a handler, and an exception would end its loop. The ticket is dropped, so a
// failed write goes unreported here.
void LspProtocol::post_lsp_message(const nlohmann::json& message) {
    if (!stdin_) return;
    (void)stdin_->enqueue(frame_message(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void LspProtocol::close_input() {
    if (stdin_) stdin_->close();
}

kestrel::Task<ChannelRead> LspProtocol::read_lsp_message() {
    if (!stdout_) co_return failed("Language server stdout not available");
    for (;;) {
        if (pending_length_) {
            const std::uint64_t n = *pending_length_;
            // Cleared before the body is read, so that whatever happens to this body the next call
            // starts at a header line.
            pending_length_.reset();
            if (n > kMaxContentLength) {
                // Passed over unread, so nothing of that size is ever held and the next block is found.
                auto skipped = co_await stdout_->skip(n);
                if (skipped.kind == PipeRead::Kind::Error) co_return failed("Failed to read content: " + skipped.data);
                if (skipped.kind == PipeRead::Kind::Eof) co_return failed("Unexpected EOF while reading content");
                co_return failed(fmt::format("Content-Length {} exceeds the limit of {} bytes", n, kMaxContentLength));
            }
            auto content = co_await stdout_->read_exact(static_cast<std::size_t>(n));
            if (content.kind == PipeRead::Kind::Error) co_return failed("Failed to read content: " + content.data);
            if (content.kind == PipeRead::Kind::Eof) co_return failed("Unexpected EOF while reading content");
            // The body has been consumed whole by now, so bad encoding or bad JSON costs this one
            // message and the next call goes on behind it.
            if (auto bad = find_utf8_error(content.data))
                co_return failed("Invalid UTF-8 in message content: " + bad->message());
            nlohmann::json value;
            std::optional<std::string> why;
            try {
                value = nlohmann::json::parse(content.data);
            } catch (const std::exception& e) {
                why = e.what();
            }
            if (why) co_return failed("Failed to parse JSON message: " + *why);
            co_return ChannelRead{ChannelRead::Kind::Message, std::move(value), {}};
        }

        auto line = co_await stdout_->read_line(kMaxHeaderLine);
        if (line.kind == PipeRead::Kind::Error) co_return failed("Failed to read from language server: " + line.data);
        if (line.kind == PipeRead::Kind::Eof) co_return ChannelRead{ChannelRead::Kind::Eof, nullptr, {}};
        if (line.kind == PipeRead::Kind::TooLong) {
            header_buffer_.clear();
            co_return failed(
                fmt::format("Failed to read from language server: header line longer than {} bytes", kMaxHeaderLine));
        }
        // Has to come before trim_white_space, which needs valid UTF-8. header_buffer_ is kept, so
        // the next call goes on with the same block.
        if (find_utf8_error(line.data))
            co_return failed("Failed to read from language server: stream did not contain valid UTF-8");
        if (!trim_white_space(line.data).empty()) {
            // The limit for one line bounds the whole block too: with 1048000 bytes held, a line
            // of 600 makes 1048600, over 1048576.
            if (header_buffer_.size() + line.data.size() > kMaxHeaderLine) {
                header_buffer_.clear();
                co_return failed(fmt::format("Header block longer than {} bytes", kMaxHeaderLine));
            }
            header_buffer_ += line.data;
            continue;
        }
        auto length = length_of_block(header_buffer_);
        header_buffer_.clear();
        if (!length) co_return failed("Missing Content-Length header");
        pending_length_ = *length;
    }
}

std::shared_ptr<PendingReply> PendingRequests::insert(std::uint32_t id) {
    auto slot = std::make_shared<PendingReply>();
    std::lock_guard lock(mutex_);
    // close_all sets closed_ under this same lock, so a slot is either in the map when close_all
    // empties it or answered right here. Nobody else holds the new slot yet, so set() under the
    // lock wakes no one.
    if (closed_) {
        slot->reply.set(std::nullopt);
    } else {
        // A slot already waiting under this id would be replaced and its response could no longer
        // reach it, so ids must be unique among open requests.
        slots_[id] = slot;
    }
    return slot;
}

std::shared_ptr<PendingReply> PendingRequests::take(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it == slots_.end()) return nullptr;
    // Finding and erasing under one lock gives a slot to only one of take, abandon and close_all,
    // so its reply is set at most once.
    auto slot = std::move(it->second);
    slots_.erase(it);
    return slot;
}

void PendingRequests::abandon(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it != slots_.end()) slots_.erase(it);
}

void PendingRequests::close_all() {
    std::map<std::uint32_t, std::shared_ptr<PendingReply>> slots;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // The slots are moved out and answered after the lock is released, so a woken requester
        // can call back into this object without blocking on mutex_.
        slots.swap(slots_);
    }
    for (auto& [id, slot] : slots) slot->reply.set(std::nullopt);
}

std::size_t PendingRequests::size() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
}

nlohmann::json method_not_found(const nlohmann::json& id, const std::string& method) {
    nlohmann::json reply;
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    reply["error"] = {{"code", -32601}, {"message", "Method not found: " + method}};
    return reply;
}

kestrel::Task<void> run_typescript_reader(std::shared_ptr<LspProtocol> protocol,
                                          std::shared_ptr<PendingRequests> pending) {
    for (;;) {
        ChannelRead r = co_await protocol->read_lsp_message();
        if (r.kind == ChannelRead::Kind::Error) {
            kestrel::progress_err("[TypeScript LSP] Error reading message: " + r.error);
            continue;
        }
        if (r.kind == ChannelRead::Kind::Eof) {
            kestrel::progress_out("[TypeScript LSP] Language server closed connection");
            // Whoever still waits learns it now rather than at the end of its time limit.
            pending->close_all();
            co_return;
        }
        const auto& m = r.message;
        if (!m.is_object()) continue;
        auto id = m.find("id");
        auto method = m.find("method");
        if (method != m.end()) {
            // A request of the server's own (configuration, progress tokens): not a response to anything here.
            if (id != m.end() && method->is_string()) protocol->post_lsp_message(method_not_found(*id, *method));
            continue;
        }
        // Only the exact identifier counts: 2^32 + 1 is not request 1.
        if (id == m.end() || !id->is_number_unsigned()) continue;
        // Only integers parsed as non-negative get this far; "7", -7 and 7.0 were dropped above.
        const auto value = id->get<std::uint64_t>();
        if (value > UINT32_MAX) continue;
        auto slot = pending->take(static_cast<std::uint32_t>(value));
        // A requester that gave up has taken its entry out already: its late response is dropped here.
        if (!slot) continue;
        // Error responses are handed over too, so the requester must tell `result` from `error`.
        // `m` and `id` refer into r.message and must not be used after the move.
        slot->reply.set(std::move(r.message));
    }
}

}  // namespace talvoro::lsp
