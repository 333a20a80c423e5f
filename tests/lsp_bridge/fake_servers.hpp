/*
 * Connects the tests to a scripted server process through files, and to the proxy's coroutines
 * through blocking calls. FakeServers writes a script named after the program and reads back the
 * log the server writes, so the script has to be in place before the server starts. TestClient
 * hands out senders that fill one queue under a lock, which lets other threads deliver while a
 * test waits on it. ensure, send and send_or_hold_text run a single coroutine to its end and
 * return its result; request and notification build the texts to send.
 */
#pragma once
// The scripted fake language server (fake_lsp.py, on PATH under launch-table names) and an editor client as
// the proxy's connections see it.

#include "lsp/proxy_connection.hpp"
#include "scratch.hpp"
#include "support/run_task.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace talvoro::lsp::testing {

using namespace std::chrono_literals;

// Polls `done` until it holds or `limit` passes.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 10s) {
    // The condition is tested before the clock, so it is tried at least once even with a limit of
    // zero.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class FakeServers {
public:
    FakeServers() {
        const char* d = std::getenv("FAKE_LSP_DIR");
        if (!d) throw std::runtime_error("FAKE_LSP_DIR is not set (the test runs under CTest)");
        dir_ = d;
        std::filesystem::create_directories(dir_);
    }

    // The script the server started under `program` follows; its log starts empty.
    void script(const std::string& program, const nlohmann::json& s) const {
        write_file(dir_ / (program + ".json"), s.dump());
        // With the error code a failed removal does not throw, and a log that does not exist yet
        // is no error either.
        std::error_code ec;
        std::filesystem::remove(dir_ / (program + ".log"), ec);
    }

    std::vector<nlohmann::json> log(const std::string& program) const {
        std::vector<nlohmann::json> out;
        std::ifstream in(dir_ / (program + ".log"));
        for (std::string line; std::getline(in, line);) {
            // The server may be in the middle of writing a line. Such a part does not parse, is
            // skipped here and can be read whole by a later call. A log that does not exist reads
            // as empty, so polling can begin before the server is up.
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded()) out.push_back(std::move(j));
        }
        return out;
    }
    // The message texts the server received, in order.
    std::vector<std::string> received(const std::string& program) const {
        std::vector<std::string> out;
        for (auto& e : log(program))
            if (e.contains("body")) out.push_back(e["body"].get<std::string>());
        return out;
    }
    std::size_t starts(const std::string& program) const {
        std::size_t n = 0;
        for (auto& e : log(program)) n += e.contains("started");
        return n;
    }

private:
    std::filesystem::path dir_;
};

// An editor connection's outgoing queue.
class TestClient {
public:
    ClientSender sender() const {
        // Shares ownership of the state, so the proxy may call it after the TestClient has gone.
        // False tells the caller that this client takes no more messages.
        return [s = state_](std::string m) {
            std::lock_guard lock(s->mutex);
            if (s->gone) return false;
            s->messages.push_back(std::move(m));
            s->cv.notify_all();
            return true;
        };
    }
    // The client goes; its subscriptions end at their next message.
    void leave() const {
        std::lock_guard lock(state_->mutex);
        state_->gone = true;
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(state_->mutex);
        return {state_->messages.begin(), state_->messages.end()};
    }
    // The first message holding `needle`, waiting for it with a bound.
    std::optional<std::string> wait_for(const std::string& needle, std::chrono::milliseconds limit = 10s) const {
        std::unique_lock lock(state_->mutex);
        std::optional<std::string> found;
        // The condition runs before the first wait, so a message that came earlier counts too.
        // Messages are not taken out: the same needle finds the same message again, so a test
        // needs a new text, such as a new id, to wait for a later answer.
        state_->cv.wait_for(lock, limit, [&] {
            for (auto& m : state_->messages)
                if (m.find(needle) != std::string::npos) {
                    found = m;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::string> messages;
        bool gone = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline kestrel::Result<void> ensure(const std::string& language, const ConnectionMapPtr& map, const TestClient& c) {
    return talvoro::testing::run_task(ensure_language_server(language, map, c.sender()));
}

inline kestrel::Result<void> send(const ConnectionMapPtr& map, const std::string& language, const std::string& text) {
    return talvoro::testing::run_task(send_to_server(map, language, text));
}

inline SendOrHold send_or_hold_text(const ConnectionMapPtr& map, const std::string& language, const std::string& text) {
    return talvoro::testing::run_task(send_or_hold(map, language, text));
}

// dump() writes the keys in alphabetical order, so request(1, "initialize") gives
// {"id":1,"jsonrpc":"2.0","method":"initialize","params":{}}.
inline std::string request(int id, const std::string& method, const nlohmann::json& params = nlohmann::json::object()) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
}

inline std::string notification(const std::string& method, const nlohmann::json& params = nlohmann::json::object()) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump();
}

}  // namespace talvoro::lsp::testing
