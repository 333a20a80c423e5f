#include "lsp/generic_lsp_reader.hpp"

#include "lsp/protocol.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace talvoro::lsp {

namespace {

constexpr std::string_view kLengthName = "Content-Length:";

// The value of a length line: the name with or without the space behind it, repeated names dropped.
std::optional<std::uint64_t> length_of(std::string_view line) {
    if (line.substr(0, kLengthName.size()) != kLengthName) return std::nullopt;
    while (line.substr(0, kLengthName.size()) == kLengthName) line.remove_prefix(kLengthName.size());
    return parse_content_length(trim_white_space(line)).value;
}

// Only text can be blank; bytes that are not UTF-8 are another header line to pass over.
bool blank(std::string_view line) { return !find_utf8_error(line) && trim_white_space(line).empty(); }

void emit_notification(const GenericLspManager::Guarded<AppLink>& app_handle, const std::string& language,
                       const std::string& message) {
    nlohmann::ordered_json payload;
    payload["language"] = language;
    payload["message"] = message;
    payload["event_type"] = "notification";
    std::lock_guard lock(app_handle.mutex);
    if (auto app = app_handle.value.lock()) (void)app->emit("lsp-notification", payload);
}

}  // namespace

std::optional<ServerStatus> status_after(const std::string& message) {
    auto j = nlohmann::json::parse(message, nullptr, false);
    if (!j.is_object() || j.contains("method")) return std::nullopt;
    auto id = j.find("id");
    if (id == j.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() != 1) return std::nullopt;
    if (auto e = j.find("error"); e != j.end()) {
        std::string text = e->is_object() && e->contains("message") && (*e)["message"].is_string()
                               ? (*e)["message"].get<std::string>()
                               : e->dump();
        return ServerStatus{ServerStatus::Kind::Error, std::move(text)};
    }
    if (j.contains("result")) return ServerStatus{ServerStatus::Kind::Ready, {}};
    return std::nullopt;
}

kestrel::Task<void> read_generic_lsp_output(std::string language,
                                            std::shared_ptr<GenericLspManager::Guarded<AppLink>> app_handle,
                                            std::unique_ptr<PipeReader> output, std::shared_ptr<StatusCell> status) {
    auto failed = [&](const std::string& why) {
        kestrel::progress_out(fmt::format("[Generic LSP] Error reading from {} server: {}", language, why));
    };
    for (;;) {
        auto line = co_await output->read_line(kMaxHeaderLine);
        if (line.kind == PipeRead::Kind::Error) {
            failed(line.data);
            break;
        }
        if (line.kind == PipeRead::Kind::Eof) break;
        // Junk between messages (an over-long line, bytes that are not text, stray output) is passed over.
        if (line.kind == PipeRead::Kind::TooLong || find_utf8_error(line.data)) continue;
        auto length = length_of(line.data);
        if (!length) continue;

        // The rest of the header block, up to its blank line.
        bool ended = false;
        for (;;) {
            auto more = co_await output->read_line(kMaxHeaderLine);
            if (more.kind == PipeRead::Kind::Error) {
                failed(more.data);
                ended = true;
                break;
            }
            if (more.kind == PipeRead::Kind::Eof) {
                ended = true;
                break;
            }
            if (more.kind == PipeRead::Kind::Data && blank(more.data)) break;
        }
        if (ended) break;

        if (*length > kMaxContentLength) {
            // Read past unkept, so the next message is found and nothing of that size is held.
            auto skipped = co_await output->skip(*length);
            if (skipped.kind != PipeRead::Kind::Data) break;
            continue;
        }
        auto body = co_await output->read_exact(static_cast<std::size_t>(*length));
        if (body.kind == PipeRead::Kind::Error) {
            failed(body.data);
            break;
        }
        if (body.kind == PipeRead::Kind::Eof) break;  // cut short by the end of the output: dropped
        if (find_utf8_error(body.data)) continue;

        kestrel::progress_out(fmt::format("[Generic LSP] Received from {}: {}", language, body.data));
        if (status->get().kind == ServerStatus::Kind::Starting) {
            if (auto s = status_after(body.data)) status->settle(std::move(*s));
        }
        emit_notification(*app_handle, language, body.data);
    }
    // The server can answer nothing more.
    status->set({ServerStatus::Kind::Stopped, {}});
    kestrel::progress_out(fmt::format("[Generic LSP] Stdout reader for {} terminated", language));
}

}  // namespace talvoro::lsp
