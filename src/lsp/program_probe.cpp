#include "lsp/program_probe.hpp"

#include "lsp/completion.hpp"
#include "lsp/protocol.hpp"
#include "lib/text.hpp"

#include <boost/asio/as_tuple.hpp>
#include <fmt/format.h>

#include <array>

namespace talvoro::lsp {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kKeptOutput = 64 * 1024;
constexpr std::size_t kShownOutput = 500;

using Collected = std::shared_ptr<Completion<std::string>>;

kestrel::Task<void> collect(asio::posix::stream_descriptor pipe, Collected done) {
    std::array<char, 4096> buffer{};
    std::string text;
    for (;;) {
        auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (text.size() < kKeptOutput) text.append(buffer.data(), std::min(n, kKeptOutput - text.size()));
        if (ec) break;
    }
    done->set(std::move(text));
}

// The program's own words on one line, cut to a readable length.
std::string one_line(const std::string& raw) {
    std::string text = text::utf8_lossy(raw);
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto lf = text.find('\n', start);
        std::string_view line = std::string_view(text).substr(start, lf == std::string::npos ? lf : lf - start);
        line = trim_white_space(line);
        if (!line.empty()) {
            if (!out.empty()) out += ' ';
            out += line;
        }
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    if (out.size() > kShownOutput) {
        std::size_t cut = kShownOutput;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut) + "...";
    }
    return out;
}

}  // namespace

kestrel::Task<kestrel::Result<void>> probe_program(const SpawnRequest& request, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto& rt = kestrel::Runtime::get();
    auto spawned = ChildProcess::spawn(request, rt.executor());
    if (!spawned) co_return spawned.error();
    auto child = std::move(spawned).value();
    child->take_stdin();  // closed at once: the program reads an empty input
    auto out = std::make_shared<Completion<std::string>>();
    auto err = std::make_shared<Completion<std::string>>();
    rt.spawn(collect(std::move(*child->take_stdout()), out));
    rt.spawn(collect(std::move(*child->take_stderr()), err));

    auto left = [&] {
        auto d = deadline - std::chrono::steady_clock::now();
        return d > std::chrono::steady_clock::duration::zero() ? d : std::chrono::steady_clock::duration::zero();
    };
    auto timed_out = [&] {
        child->kill();
        return kestrel::make_error(fmt::format("{} did not finish within {} ms", request.program, limit.count()));
    };
    auto out_text = co_await out->wait_for(left());
    if (!out_text) co_return timed_out();
    auto err_text = co_await err->wait_for(left());
    if (!err_text) co_return timed_out();
    std::optional<std::string> status;
    for (;;) {
        auto r = child->try_wait();
        if (!r) co_return r.error();
        if (*r) {
            status = **r;
            break;
        }
        if (left() == std::chrono::steady_clock::duration::zero()) co_return timed_out();
        co_await kestrel::sleep_for(std::chrono::milliseconds(10));
    }
    if (*status == "exit status: 0") co_return kestrel::success();
    std::string said = one_line(*err_text);
    if (said.empty()) said = one_line(*out_text);
    co_return kestrel::make_error(said.empty() ? *status : fmt::format("{} ({})", said, *status));
}

}  // namespace talvoro::lsp
