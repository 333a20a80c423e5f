// The same language-server client, in one run, talking to clangd over its standard streams and through the
// proxy's WebSocket (the proxy runs in this process, on the program's runtime, as it does in the app): sequential
// hovers and completions on a small C++ file, interleaved in blocks so drift hits both alike, then a flood of
// full-text didChange notifications ended by one hover whose answer stops the clock. The proxy's log lines go
// to a file, as the app's standard output does.
//
//   lsp_proxy_bench [--hovers 500] [--completions 200] [--changes 10000] [--log FILE]
//
// Exit status 0 when every goal holds: hover at most 0.3 ms added at the median, completion at most 1.1 times
// the direct median, identical answer bodies, a flood at least 0.9 times the direct throughput.

#include "lsp/launch_config.hpp"
#include "lsp/protocol.hpp"
#include "lsp/websocket_proxy.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

int report_fd = STDOUT_FILENO;

void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) (void)!::write(report_fd, buf, std::min<std::size_t>(n, sizeof buf - 1));
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const char* kSource = R"(#include <string>
#include <vector>

struct Point { int x; int y; };

int area(const Point& p) { return p.x * p.y; }

int main() {
    std::vector<Point> points{{1, 2}, {3, 4}};
    int total = 0;
    for (const auto& p : points) total += area(p);
    std::string name = "bench";
    std::str
    return total + static_cast<int>(name.size());
}
)";
// `area` in the loop, and just after "std::str" on its own line.
constexpr int kHoverLine = 10, kHoverCharacter = 42;
constexpr int kCompleteLine = 12, kCompleteCharacter = 12;

// One connection to a language server, direct or through the proxy: whole messages out, whole messages in.
class Channel {
public:
    virtual ~Channel() = default;
    // Writes one message; `done` runs once it is written. One write at a time.
    virtual void send(std::string text, std::function<void()> done) = 0;
    std::deque<std::string> inbox;  // filled by the read loop
    bool failed = false;
};

// clangd's standard streams, framed.
class StdioChannel : public Channel {
public:
    // The server's error output goes to `log_path`.
    StdioChannel(asio::io_context& ioc, const std::string& command, const std::vector<std::string>& args,
                 const std::string& log_path)
        : in_(ioc), out_(ioc), frames_("cpp") {
        int to[2], from[2], err = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to[0], 0);
        posix_spawn_file_actions_adddup2(&fa, from[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err, 2);
        std::vector<std::string> argv_s{command};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, command.c_str(), &fa, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + command);
        posix_spawn_file_actions_destroy(&fa);
        ::close(to[0]);
        ::close(from[1]);
        ::close(err);
        in_.assign(to[1]);
        out_.assign(from[0]);
        read_more();
    }
    ~StdioChannel() override {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    void send(std::string text, std::function<void()> done) override {
        auto frame = std::make_shared<std::string>(talvoro::lsp::frame_message(text));
        asio::async_write(in_, asio::buffer(*frame), [this, frame, done](boost::system::error_code ec, std::size_t) {
            if (ec) failed = true;
            done();
        });
    }

private:
    void read_more() {
        out_.async_read_some(asio::buffer(buffer_), [this](boost::system::error_code ec, std::size_t n) {
            frames_.feed(std::string_view(buffer_.data(), n));
            while (auto r = frames_.next()) {
                if (r->kind != talvoro::lsp::ReadOutcome::Kind::Message) {
                    failed = true;
                    return;
                }
                inbox.push_back(std::move(r->text));
            }
            if (ec) {
                failed = true;
                return;
            }
            read_more();
        });
    }
    pid_t pid_ = -1;
    asio::posix::stream_descriptor in_, out_;
    talvoro::lsp::FrameReader frames_;
    std::array<char, 65536> buffer_{};
};

// A WebSocket to the proxy, as the page's transport uses it.
class WsChannel : public Channel {
public:
    WsChannel(asio::io_context& ioc, std::uint16_t port) : ws_(ioc) {
        beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.set(beast::http::field::origin, "kestrel://localhost"); }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/lsp");
        ws_.text(true);
        read_more();
    }
    void send(std::string text, std::function<void()> done) override {
        auto body = std::make_shared<std::string>(std::move(text));
        ws_.async_write(asio::buffer(*body), [this, body, done](boost::system::error_code ec, std::size_t) {
            if (ec) failed = true;
            done();
        });
    }

private:
    void read_more() {
        ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
            if (ec) {
                failed = true;
                return;
            }
            inbox.push_back(beast::buffers_to_string(buffer_.data()));
            buffer_.consume(buffer_.size());
            read_more();
        });
    }
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
};

// The client: requests with their own ids, answered by the message that carries the id and no method.
class Client {
public:
    Client(asio::io_context& ioc, Channel& channel, const char* name) : ioc_(ioc), ch_(channel), name_(name) {}

    // Sends and waits for the answer; gives its whole text.
    std::string request(const std::string& method, const json& params, const std::string& language = "") {
        const int id = next_id_++;
        json m{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        if (!language.empty()) m["language"] = language;
        bool written = false;
        ch_.send(m.dump(), [&] { written = true; });
        return wait_for_answer(json(id), written);
    }
    std::string wait_for_answer(const json& id, bool& written) {
        for (;;) {
            while (!ch_.inbox.empty()) {
                std::string text = std::move(ch_.inbox.front());
                ch_.inbox.pop_front();
                auto j = json::parse(text, nullptr, false);
                if (j.is_object() && !j.contains("method") && j.contains("id") && j["id"] == id) {
                    while (!written && !ch_.failed) ioc_.run_one();
                    return text;
                }
                if (j.is_object() && j.contains("method") && j.value("method", "") == "textDocument/publishDiagnostics")
                    ++diagnostics;
            }
            if (ch_.failed) throw std::runtime_error(std::string(name_) + ": the connection failed");
            ioc_.run_one();
        }
    }
    void notify(const std::string& method, const json& params, const std::string& language = "") {
        json m{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
        if (!language.empty()) m["language"] = language;
        bool written = false;
        ch_.send(m.dump(), [&] { written = true; });
        while (!written && !ch_.failed) ioc_.run_one();
    }
    // Writes `texts` back to back (each write starts when the last has finished), then a hover, and waits for
    // its answer.
    void flood_then_hover(std::vector<std::string> texts, const json& hover) {
        auto queue = std::make_shared<std::vector<std::string>>(std::move(texts));
        auto next = std::make_shared<std::size_t>(0);
        bool all_written = false;
        std::function<void()> write_next = [&, queue, next] {
            if (*next == queue->size()) {
                all_written = true;
                return;
            }
            ch_.send(std::move((*queue)[(*next)++]), write_next);
        };
        write_next();
        const int id = next_id_++;
        json m = hover;
        m["id"] = id;
        // The hover goes out behind the flood.
        while (!all_written && !ch_.failed) {
            ioc_.run_one();
            drain_notifications();
        }
        bool written = false;
        ch_.send(m.dump(), [&] { written = true; });
        (void)wait_for_answer(json(id), written);
    }
    int diagnostics = 0;

private:
    void drain_notifications() {
        while (!ch_.inbox.empty()) {
            auto j = json::parse(ch_.inbox.front(), nullptr, false);
            ch_.inbox.pop_front();
            if (j.is_object() && j.value("method", "") == "textDocument/publishDiagnostics") ++diagnostics;
        }
    }
    asio::io_context& ioc_;
    Channel& ch_;
    const char* name_;
    int next_id_ = 1;
};

struct Side {
    std::unique_ptr<Channel> channel;
    std::unique_ptr<Client> client;
    std::string language;  // "cpp" through the proxy, none direct
    std::vector<double> hover_ms, completion_ms;
    std::vector<std::string> hover_bodies, completion_bodies;
    double flood_ms = 0;
    int version = 1;
};

json initialize_params(const std::string& root) {
    return {{"processId", nullptr},
            {"rootUri", "file://" + root},
            {"capabilities",
             {{"textDocument",
               {{"completion", {{"completionItem", {{"snippetSupport", true}}}}},
                {"hover", {{"contentFormat", {"markdown", "plaintext"}}}}}}}}};
}

json position(const std::string& uri, int line, int character) {
    return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The body of an answer without its id, for comparing the two sides' answers. Two clangd processes list
// completion items of equal score in different orders, so the items are compared as a sorted list.
std::string body_of(const std::string& answer) {
    auto j = json::parse(answer);
    j.erase("id");
    if (j.contains("result") && j["result"].is_object() && j["result"].contains("items")) {
        auto& items = j["result"]["items"];
        std::vector<std::string> texts;
        for (auto& i : items) texts.push_back(i.dump());
        std::sort(texts.begin(), texts.end());
        items = json::array();
        for (auto& t : texts) items.push_back(json::parse(t));
    }
    return j.dump();
}

// clangd's own time for each completion it answered, in whole milliseconds, from its log lines
// "--> reply:textDocument/completion(ID) N ms" (also when the proxy relays them).
std::vector<double> clangd_completion_ms(const std::string& log_path) {
    std::vector<double> out;
    std::ifstream in(log_path);
    const std::string mark = "--> reply:textDocument/completion(";
    for (std::string line; std::getline(in, line);) {
        auto at = line.find(mark);
        if (at == std::string::npos) continue;
        auto close = line.find(") ", at);
        if (close == std::string::npos) continue;
        out.push_back(std::atof(line.c_str() + close + 2));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int hovers = 500, completions = 200, changes = 10000;
    std::string log_path;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--log") == 0) log_path = argv[i + 1];
        if (std::strcmp(argv[i], "--hovers") == 0) hovers = std::max(10, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--completions") == 0) completions = std::max(10, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--changes") == 0) changes = std::max(1, std::atoi(argv[i + 1]));
    }
    ::signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/lsp-proxy-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::filesystem::path scratch = tmpl;
    ::setenv("TMPDIR", scratch.c_str(), 1);

    // The proxy's log lines (and the servers' error output it relays) go to a file, the report to the terminal.
    report_fd = ::dup(STDOUT_FILENO);
    if (log_path.empty()) log_path = (scratch / "proxy.log").string();
    int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(log_fd, STDOUT_FILENO);
    ::dup2(log_fd, STDERR_FILENO);

    auto config = talvoro::lsp::resolve_server_config("cpp");
    if (!config) {
        report("lsp_proxy_bench: %s\n", config.message().c_str());
        return 2;
    }
    auto started = talvoro::start_websocket_lsp_proxy();
    if (auto* failed = std::get_if<talvoro::ProxyStartError>(&started)) {
        report("lsp_proxy_bench: %s\n", failed->text.c_str());
        return 2;
    }
    auto proxy = std::move(std::get<std::unique_ptr<talvoro::WebSocketLspProxy>>(started));

    asio::io_context ioc;
    Side direct, proxied;
    int status = 0;
    try {
        direct.channel = std::make_unique<StdioChannel>(ioc, config->command, config->args,
                                                        (scratch / "direct-clangd.log").string());
        direct.client = std::make_unique<Client>(ioc, *direct.channel, "direct");
        proxied.channel = std::make_unique<WsChannel>(ioc, proxy->port());
        proxied.client = std::make_unique<Client>(ioc, *proxied.channel, "proxy");
        proxied.language = "cpp";

        // The start: the proxy's own start_server; then the same initialize and didOpen on both sides.
        auto start = proxied.client->request("start_server", {{"language", "cpp"}}, "cpp");
        const std::string workspace = json::parse(start)["result"]["workspaceUri"].get<std::string>().substr(7);
        const std::string uri = "file://" + workspace + "/main.cpp";
        for (Side* s : {&direct, &proxied}) {
            auto init = s->client->request("initialize", initialize_params(workspace), s->language);
            if (!json::parse(init).contains("result")) throw std::runtime_error("initialize failed: " + init);
            // The proxy sends `initialized` itself; the direct client does it by hand.
            if (s == &direct) s->client->notify("initialized", json::object());
            s->client->notify(
                "textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"languageId", "cpp"}, {"version", 1}, {"text", kSource}}}},
                s->language);
            for (int i = 0; i < 20; ++i) {
                (void)s->client->request("textDocument/hover", position(uri, kHoverLine, kHoverCharacter), s->language);
                (void)s->client->request("textDocument/completion", position(uri, kCompleteLine, kCompleteCharacter),
                                         s->language);
            }
        }

        // Blocks of each in turn, the first side alternating.
        auto measure = [&](int total, int block, const char* method, int line, int character, auto member,
                           auto bodies) {
            for (int done = 0, round = 0; done < total; done += block, ++round) {
                Side* order[2] = {&direct, &proxied};
                if (round % 2) std::swap(order[0], order[1]);
                for (Side* s : order) {
                    for (int i = 0; i < std::min(block, total - done); ++i) {
                        auto t = Clock::now();
                        auto answer = s->client->request(method, position(uri, line, character), s->language);
                        (s->*member).push_back(ms_since(t));
                        (s->*bodies).push_back(body_of(answer));
                    }
                }
            }
        };
        measure(hovers, 50, "textDocument/hover", kHoverLine, kHoverCharacter, &Side::hover_ms, &Side::hover_bodies);
        measure(completions, 20, "textDocument/completion", kCompleteLine, kCompleteCharacter, &Side::completion_ms,
                &Side::completion_bodies);

        // The flood: full-text changes, each a version on, then a hover that needs the last one.
        for (Side* s : {&direct, &proxied}) {
            std::vector<std::string> texts;
            texts.reserve(changes);
            for (int i = 0; i < changes; ++i) {
                json m{{"jsonrpc", "2.0"},
                       {"method", "textDocument/didChange"},
                       {"params",
                        {{"textDocument", {{"uri", uri}, {"version", ++s->version}}},
                         {"contentChanges", {{{"text", std::string(kSource) + "// " + std::to_string(i) + "\n"}}}}}}};
                if (!s->language.empty()) m["language"] = s->language;
                texts.push_back(m.dump());
            }
            json hover{{"jsonrpc", "2.0"},
                       {"method", "textDocument/hover"},
                       {"params", position(uri, kHoverLine, kHoverCharacter)}};
            if (!s->language.empty()) hover["language"] = s->language;
            auto t = Clock::now();
            s->client->flood_then_hover(std::move(texts), hover);
            s->flood_ms = ms_since(t);
        }
    } catch (const std::exception& e) {
        report("lsp_proxy_bench: %s (log: %s)\n", e.what(), log_path.c_str());
        return 2;
    }

    std::filesystem::path direct_log = scratch / "direct-clangd.log";
    const double own_d = median(clangd_completion_ms(direct_log.string()));
    const double own_p = median(clangd_completion_ms(log_path));
    auto identical = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        std::size_t same = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) same += a[i] == b[i];
        return same;
    };
    const double hd = median(direct.hover_ms), hp = median(proxied.hover_ms);
    const double cd = median(direct.completion_ms), cp = median(proxied.completion_ms);
    const std::size_t same_hovers = identical(direct.hover_bodies, proxied.hover_bodies);
    const std::size_t same_completions = identical(direct.completion_bodies, proxied.completion_bodies);
    const double throughput = direct.flood_ms / proxied.flood_ms;
    const auto completion_bytes = direct.completion_bodies.empty() ? 0 : direct.completion_bodies[0].size();
    const auto log_bytes = std::filesystem::file_size(log_path);

    report("language-server proxy benchmark: %s %s, medians, in one run\n", config->command.c_str(),
           config->args.empty() ? "" : config->args[0].c_str());
    report("  hover       (%4d each)  direct %8.3f ms   proxy %8.3f ms   added %7.3f ms (goal <= 0.300)\n", hovers, hd,
           hp, hp - hd);
    report(
        "  completion  (%4d each)  direct %8.3f ms   proxy %8.3f ms   ratio %7.3f    (goal <= 1.100)  %zu-byte "
        "answers\n",
        completions, cd, cp, cp / cd, completion_bytes);
    // Two clangd processes differ by themselves; what the proxy adds is the rest.
    report(
        "  completion, clangd's own time (its log, whole ms): direct %.0f ms, proxied %.0f ms; "
        "proxy's part %.3f ms, ratio less clangd's difference %.3f\n",
        own_d, own_p, (cp - cd) - (own_p - own_d), (cp - (own_p - own_d)) / cd);
    report("  identical bodies: hovers %zu/%zu, completions %zu/%zu\n", same_hovers, direct.hover_bodies.size(),
           same_completions, direct.completion_bodies.size());
    report("  %d didChange + hover   direct %8.1f ms   proxy %8.1f ms   throughput %.3f of direct (goal >= 0.900)\n",
           changes, direct.flood_ms, proxied.flood_ms, throughput);
    report("  proxy log: %ju bytes written to a file\n", static_cast<uintmax_t>(log_bytes));

    if (hp - hd > 0.3 || cp / cd > 1.1 || throughput < 0.9 || same_hovers != direct.hover_bodies.size() ||
        same_completions != direct.completion_bodies.size())
        status = 1;
    proxy->stop_all_connections();
    proxied.client.reset();
    proxied.channel.reset();
    direct.client.reset();
    direct.channel.reset();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return status;
}
