// The TypeScript server's channel over plain pipes: the reader's header-block rules and its recoveries, the
// writer's frames under concurrent senders, and the reader task's matching of responses.

#include "lsp/protocol.hpp"
#include "lsp/protocol_channel.hpp"
#include "support/output_capture.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace talvoro::lsp {
namespace {

using nlohmann::json;
using talvoro::testing::run_task;
using namespace std::chrono_literals;

// Owns both ends of a pipe. An end holding -1 has been handed over or closed, and the destructor
// closes only what is still here.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps child processes started meanwhile from inheriting a write end, which
        // would hold back the end of the stream after the test closes its own.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        read = fds[0];
        write = fds[1];
    }
    // The read end for the channel; the test keeps the write end.
    boost::asio::posix::stream_descriptor take_read() {
        // The exchange moves ownership: the stream descriptor now closes the end, and the -1 left
        // behind stops the destructor from closing the same number twice.
        return {kestrel::Runtime::get().executor(), std::exchange(read, -1)};
    }
    boost::asio::posix::stream_descriptor take_write() {
        return {kestrel::Runtime::get().executor(), std::exchange(write, -1)};
    }
    void send(const std::string& bytes) const {
        // A write may take fewer bytes than offered, so the loop resumes behind the last byte
        // accepted. An empty string writes nothing.
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t n = ::write(write, bytes.data() + at, bytes.size() - at);
            if (n <= 0) throw std::runtime_error("write");
            at += static_cast<std::size_t>(n);
        }
    }
    void close_write() {
        // Leaving -1 makes a second call harmless, which the destructor needs after a test has
        // closed this end itself.
        if (write >= 0) ::close(std::exchange(write, -1));
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        close_write();
    }
};

std::string frame_of(const json& j) { return frame_message(j.dump()); }

// Every outcome until the end of the stream: "msg:<json>", "err:<text>", "eof".
std::vector<std::string> read_all(const std::string& bytes) {
    Pipe out;
    LspProtocol channel(std::nullopt, out.take_read());
    // Sending from another thread lets the channel drain the pipe meanwhile; input larger than the
    // pipe's buffer would otherwise block before the first read. Closing the write end is what
    // lets the reader reach the end of the stream.
    std::thread writer([&] {
        out.send(bytes);
        out.close_write();
    });
    std::vector<std::string> got;
    // Bounds a channel that keeps returning outcomes without ever reaching the end: after 20 the
    // list is returned without its closing "eof", and the comparison fails instead of looping on.
    for (int guard = 0; guard < 20; ++guard) {
        ChannelRead r = run_task(channel.read_lsp_message());
        if (r.kind == ChannelRead::Kind::Eof) {
            got.push_back("eof");
            break;
        }
        got.push_back(r.kind == ChannelRead::Kind::Message ? "msg:" + r.message.dump() : "err:" + r.error);
    }
    writer.join();
    return got;
}

TEST(ChannelReaderTest, ReadsBlocksAndRecoversAsEachCaseSays) {
    const std::string ok = frame_of({{"ok", true}});
    const std::string body12 = R"({"n":123456})";
    // Guards the table below, whose headers spell out the length 12 by hand.
    ASSERT_EQ(body12.size(), 12u);
    struct Case {
        const char* why;
        std::string bytes;
        std::vector<std::string> expected;  // an entry ending in '*' matches as a prefix
    };
    // Two entries stand on either side of the 64-bit limit. 18446744073709551615 is 2^64 - 1 and
    // still parses, so the good frame behind it is swallowed as content and the stream ends too
    // early. One more does not parse, so the block counts as having no length at all.
    const Case cases[] = {
        {"zero length: empty content is no JSON, the next block is read",
         "Content-Length: 0\r\n\r\n" + ok,
         {"err:Failed to parse JSON message: *", "msg:{\"ok\":true}", "eof"}},
        {"the name in lower case is not a length line",
         "content-length: 2\r\n\r\n",
         {"err:Missing Content-Length header", "eof"}},
        {"no space after the colon and a plus sign",
         "Content-Length:+12\r\n\r\n" + body12,
         {"msg:{\"n\":123456}", "eof"}},
        {"a negative length does not count",
         "Content-Length: -12\r\n\r\n",
         {"err:Missing Content-Length header", "eof"}},
        {"the first length that parses wins",
         "Content-Length: abc\r\nContent-Length: 12\r\n\r\n" + body12,
         {"msg:{\"n\":123456}", "eof"}},
        {"a content type is ignored",
         "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 12\r\n\r\n" + body12,
         {"msg:{\"n\":123456}", "eof"}},
        {"a blank line before any header fails one empty block",
         "\r\n" + ok,
         {"err:Missing Content-Length header", "msg:{\"ok\":true}", "eof"}},
        {"the output ends inside a content",
         "Content-Length: 10\r\n\r\n{\"a\"",
         {"err:Unexpected EOF while reading content", "eof"}},
        {"content that is not UTF-8, then a good block",
         "Content-Length: 2\r\n\r\n\xff\xfe" + ok,
         {"err:Invalid UTF-8 in message content: invalid utf-8 sequence of 1 bytes from index 0", "msg:{\"ok\":true}",
          "eof"}},
        {"an absurd length is passed over without being held",
         "Content-Length: 18446744073709551615\r\n\r\n" + ok,
         {"err:Unexpected EOF while reading content", "eof"}},
        {"2^64 does not parse",
         "Content-Length: 18446744073709551616\r\n\r\n",
         {"err:Missing Content-Length header", "eof"}},
        {"bare line feeds and frames back to back",
         "Content-Length: 2\n\n{}Content-Length: 2\n\n[]",
         {"msg:{}", "msg:[]", "eof"}},
        {"a header line that is not UTF-8 is an error, not the end",
         "\xff\xfe\r\n" + ok,
         {"err:Failed to read from language server: stream did not contain valid UTF-8", "msg:{\"ok\":true}", "eof"}},
    };
    for (const auto& c : cases) {
        auto got = read_all(c.bytes);
        ASSERT_EQ(got.size(), c.expected.size()) << c.why << ": " << ::testing::PrintToString(got);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::string& want = c.expected[i];
            // The star is cut off and the rest must be found at position 0, since rfind with a
            // start of 0 looks nowhere else. This leaves the JSON parser's own wording, which
            // follows "Failed to parse JSON message: ", out of the comparison.
            if (!want.empty() && want.back() == '*') {
                EXPECT_EQ(got[i].rfind(want.substr(0, want.size() - 1), 0), 0u) << c.why << ": " << got[i];
            } else {
                EXPECT_EQ(got[i], want) << c.why;
            }
        }
    }
}

TEST(ChannelWriterTest, FramesCompactJsonWithItsByteLength) {
    Pipe in;
    LspProtocol channel(in.take_write(), std::nullopt);
    json m;
    // The method is set before the version, yet the expected text starts with the version:
    // nlohmann's default object sorts its keys, so insertion order does not show on the wire.
    m["method"] = "x";
    m["jsonrpc"] = "2.0";
    // The accented letter takes two bytes in UTF-8, so a header counting characters would come out
    // one short of the body size expected below.
    m["params"] = {{"text", "é"}};
    ASSERT_TRUE(run_task(channel.write_lsp_message(m)));
    char buf[256];
    // The write has finished by now and the short frame fits in the pipe's buffer, so one read is
    // enough to fetch it whole.
    ssize_t n = ::read(in.read, buf, sizeof buf);
    const std::string body = R"({"jsonrpc":"2.0","method":"x","params":{"text":"é"}})";
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);

    // With neither end present, both directions report an error of their own instead of waiting.
    // Ids do not depend on the pipes and count up from 1.
    LspProtocol no_input(std::nullopt, std::nullopt);
    auto refused = run_task(no_input.write_lsp_message(m));
    EXPECT_EQ(refused.message(), "Language server stdin not available");
    EXPECT_EQ(run_task(no_input.read_lsp_message()).error, "Language server stdout not available");
    EXPECT_EQ(no_input.take_id(), 1u);
    EXPECT_EQ(no_input.take_id(), 2u);
}

TEST(ChannelWriterTest, ConcurrentSendersNeverInterleave) {
    Pipe in;
    auto channel = std::make_shared<LspProtocol>(in.take_write(), std::nullopt);
    // Each frame exceeds what a pipe writes atomically, and the 80 together come to about 1.6 MB,
    // far more than it buffers. Writes therefore get split and senders have to wait, which is when
    // frames could mix.
    const std::string filler(20'000, 'x');
    // Parameters are taken by value so that they live in the coroutine's own frame; the shared
    // pointer keeps the channel alive across each suspension.
    auto sender = [](std::shared_ptr<LspProtocol> c, std::string who, std::string filler) -> kestrel::Task<void> {
        for (int i = 0; i < 40; ++i) {
            json m = {{"who", who}, {"i", i}, {"pad", filler}};
            auto r = co_await c->write_lsp_message(m);
            if (!r) throw std::runtime_error(r.message());
        }
    };
    auto ex = kestrel::Runtime::get().executor();
    auto a = boost::asio::co_spawn(ex, sender(channel, "a", filler), boost::asio::use_future);
    auto b = boost::asio::co_spawn(ex, sender(channel, "b", filler), boost::asio::use_future);

    FrameReader frames("test");
    std::map<std::string, int> next{{"a", 0}, {"b", 0}};
    int total = 0;
    char buf[65536];
    while (total < 80) {
        ssize_t n = ::read(in.read, buf, sizeof buf);
        ASSERT_GT(n, 0);
        frames.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        // One read can end inside a frame or hold several. The reader keeps the unfinished rest,
        // and this loop drains the complete frames before the next blocking read.
        while (auto r = frames.next()) {
            ASSERT_EQ(r->kind, ReadOutcome::Kind::Message) << r->text;
            auto m = json::parse(r->text);
            EXPECT_EQ(m["pad"], filler);
            // The two senders may alternate in any way, but each one's counter must run 0, 1, 2
            // and so on; a lost, repeated or overtaken message breaks the sequence.
            EXPECT_EQ(m["i"], next[m["who"]]++) << "each sender's messages keep their order";
            ++total;
        }
    }
    // Rethrows here whatever a sender threw, such as a failed write, which would otherwise stay in
    // the future unseen.
    a.get();
    b.get();
}

TEST(ChannelReaderTaskTest, MatchesExactIdsAnswersServerRequestsAndFailsWaitersAtTheEnd) {
    Pipe in, out;
    auto channel = std::make_shared<LspProtocol>(in.take_write(), out.take_read());
    auto pending = std::make_shared<PendingRequests>();
    // Both waiters are registered before the reader is spawned, so no response can arrive ahead of
    // the entry it belongs to.
    auto first = pending->insert(1);
    auto second = pending->insert(2);
    talvoro::testing::StdoutCapture stdout_capture;
    kestrel::Runtime::get().spawn(run_typescript_reader(channel, pending));

    // Cut to 32 bits, 4294967297 would become 1 and complete the first waiter with the wrong
    // result.
    out.send(frame_of({{"jsonrpc", "2.0"}, {"id", 4294967297ull}, {"result", "for 2^32 + 1"}}));
    out.send(frame_of({{"jsonrpc", "2.0"}, {"id", "1"}, {"result", "string id"}}));
    out.send(frame_of({{"jsonrpc", "2.0"}, {"method", "window/logMessage"}, {"params", {{"message", "hi"}}}}));
    out.send(
        frame_of({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "workspace/configuration"}, {"params", json::object()}}));
    // Sent last on purpose. Frames are read in order, so the four before it have had their chance
    // to be mistaken for the reply to id 1.
    out.send(frame_of({{"jsonrpc", "2.0"}, {"id", 1}, {"result", "the answer"}}));

    auto got = run_task(first->reply.wait_for(5s));
    // Two levels are checked: the outer one says that the wait ended before its timeout, the inner
    // one that a response came with it.
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((**got)["result"], "the answer") << "neither 2^32 + 1, nor a string id, nor the server's request";

    // The server's own request is answered, not taken for a response.
    char buf[4096];
    ssize_t n = ::read(in.read, buf, sizeof buf);
    FrameReader frames("test");
    frames.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    auto answer = frames.next();
    ASSERT_TRUE(answer && answer->kind == ReadOutcome::Kind::Message);
    EXPECT_EQ(
        json::parse(answer->text),
        json::parse(
            R"({"error":{"code":-32601,"message":"Method not found: workspace/configuration"},"id":1,"jsonrpc":"2.0"})"));

    // The end of the output fails who still waits, and whoever asks later, at once.
    out.close_write();
    auto closed = run_task(second->reply.wait_for(5s));
    ASSERT_TRUE(closed);
    // Woken in time but without a response: this is how a waiter learns that the server is gone,
    // as opposed to a timeout, which would fail the line above.
    EXPECT_FALSE(*closed);
    auto late = pending->insert(3);
    auto late_reply = run_task(late->reply.wait_for(1s));
    ASSERT_TRUE(late_reply);
    EXPECT_FALSE(*late_reply);
    EXPECT_TRUE(stdout_capture.wait_for_line("[TypeScript LSP] Language server closed connection"));
    // Neither the failed waiter nor the one inserted after the end may stay registered.
    EXPECT_EQ(pending->size(), 0u);
}

}  // namespace
}  // namespace talvoro::lsp
