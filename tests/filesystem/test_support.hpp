#pragma once
// Shared by the filesystem and browser tests: a fake application that records emitted events, running a
// task to its end, bounded polling, private folders and environment variables.

#include "lib/dispatcher.hpp"
#include "state/app_state.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/ipc.hpp>
#include <kestrel/runtime.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace talvoro::test {

struct EmittedEvent {
    std::string name;
    std::string payload;  // JSON text as sent
};

class FakeAppCore : public kestrel::AppCore {
public:
    const kestrel::AppInfo& info() const override { return info_; }
    kestrel::StateRegistry& states() override { return states_; }
    kestrel::Result<void> emit_json(const std::string& event, std::string payload_json) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, std::move(payload_json)});
        return kestrel::success();
    }
    kestrel::Result<void> emit_json_to(const std::string&, const std::string& event, std::string payload) override {
        return emit_json(event, std::move(payload));
    }
    std::uint64_t listen(const std::string&, kestrel::EventListener) override { return 0; }
    void unlisten(std::uint64_t) override {}
    kestrel::WindowPtr get_window(const std::string&) override { return nullptr; }
    kestrel::Task<kestrel::Result<std::vector<kestrel::Monitor>>> available_monitors() override {
        co_return std::vector<kestrel::Monitor>{};
    }
    kestrel::Task<kestrel::Result<std::optional<kestrel::Monitor>>> primary_monitor() override {
        co_return std::optional<kestrel::Monitor>{};
    }
    kestrel::Task<kestrel::Result<kestrel::WindowPtr>> create_window(kestrel::WindowOptions) override {
        co_return kestrel::make_error("no windows in this test");
    }
    std::filesystem::path resource_dir() const override { return {}; }
    std::filesystem::path local_data_dir() const override { return {}; }
    void exit(int) override {}

    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear_events() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    kestrel::AppInfo info_{"Talvoro Proctor", "1.0.0", "test"};
    kestrel::StateRegistry states_;
    mutable std::mutex mutex_;
    std::vector<EmittedEvent> events_;
};

// A fake application with the managed AppState registered, and its handle.
struct FakeApp {
    std::shared_ptr<FakeAppCore> core = std::make_shared<FakeAppCore>();
    kestrel::AppHandle handle{core};
    FakeApp() { handle.manage(std::make_shared<AppState>()); }
};

// Runs a task on the runtime and waits for its end; its exception, if any, is rethrown here.
template <class T>
T run_task(kestrel::Task<T> task) {
    auto exec = kestrel::Runtime::get().executor();
    if constexpr (std::is_void_v<T>) {
        boost::asio::co_spawn(exec, std::move(task), boost::asio::use_future).get();
    } else {
        // Results need not be default-constructible: the value is kept beside the task.
        std::optional<T> out;
        auto keep = [](kestrel::Task<T> t, std::optional<T>& o) -> kestrel::Task<void> { o.emplace(co_await std::move(t)); };
        boost::asio::co_spawn(exec, keep(std::move(task), out), boost::asio::use_future).get();
        return std::move(*out);
    }
}

// Polls `done` until it holds or ten seconds pass.
inline bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct CallOutcome {
    bool ok = false;
    std::string text;  // the answer's JSON text or the error text
};

// Calls a command the way the dispatcher does: by name, with a JSON payload text.
inline CallOutcome call_command(const FakeApp& app, const std::string& name, const std::string& payload_json) {
    const cmd::Entry* entry = command_registry().find(name);
    if (!entry) return {false, "Command " + name + " not found"};
    auto promise = std::make_shared<std::promise<CallOutcome>>();
    auto answer = promise->get_future();
    kestrel::Invocation inv;
    inv.command = name;
    inv.payload = nlohmann::json::parse(payload_json);
    inv.raw_json = payload_json;
    inv.app = app.handle;
    inv.window_label = "main";
    inv.responder = kestrel::Responder(name, [promise](bool ok, std::string text) {
        promise->set_value({ok, std::move(text)});
    });
    run_task(entry->handler(std::move(inv)));
    return answer.get();
}

// A private folder under /tmp, removed with its contents at the end.
class TempTree {
public:
    TempTree() {
        std::string tmpl = "/tmp/talvoro-test-XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::string& rel) const { return root_ / rel; }

private:
    std::filesystem::path root_;
};

// Sets (or unsets, with none) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace talvoro::test
