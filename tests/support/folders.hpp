#pragma once
// Shared by the filesystem and browser tests: running a task to its end, bounded polling, private folders
// and environment variables.

#include "state/app_state.hpp"
#include "support/fake_app.hpp"
#include "support/run_task.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/runtime.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace talvoro::test {

using testing::run_task;

// The shared fake application with the managed AppState registered.
struct FakeApp {
    std::shared_ptr<testing::FakeApp> core;
    kestrel::AppHandle handle;
    FakeApp() {
        std::tie(core, handle) = testing::make_fake_app();
        handle.manage(std::make_shared<AppState>());
    }
};

// Polls `done` until it holds or ten seconds pass.
inline bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A command called by name through the real dispatcher; a name it does not know fails the test.
inline testing::CallResult call(const FakeApp& app, const std::string& name, const std::string& payload_json) {
    auto r = testing::call_command(app.handle, name, payload_json);
    if (!r) throw std::runtime_error("Command " + name + " not found");
    return *r;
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
