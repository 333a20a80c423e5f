#pragma once
// A fake application and window backend for the window commands: every request and query is written to one
// journal in call order, any of them can be made to fail with a given text, and queries answer set values.
// Also: running a task to completion from a test, and reading what was written to standard output.

#include "lib/command.hpp"
#include "support/output_capture.hpp"
#include "support/run_task.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/ipc.hpp>
#include <kestrel/runtime.hpp>
#include <kestrel/window.hpp>

#include <fmt/format.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace talvoro::testing {

using Clock = std::chrono::steady_clock;

struct Journal {
    struct Entry {
        std::string call;
        Clock::time_point at;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    // Call name ("set_fullscreen", "available_monitors", "emit", ...) -> the error text it answers.
    std::map<std::string, std::string> failures;

    // Records the call and answers the configured failure for `name`, if any.
    std::optional<std::string> record(const std::string& name, const std::string& call) {
        std::lock_guard lock(mutex);
        entries.push_back({call, Clock::now()});
        auto it = failures.find(name);
        if (it == failures.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& e : entries) out.push_back(e.call);
        return out;
    }
    // Time of the first entry equal to `call`.
    Clock::time_point time_of(const std::string& call) {
        std::lock_guard lock(mutex);
        for (auto& e : entries) {
            if (e.call == call) return e.at;
        }
        return {};
    }
    void clear() {
        std::lock_guard lock(mutex);
        entries.clear();
    }
};

inline std::string b(bool v) { return v ? "true" : "false"; }

class FakeWindow : public kestrel::Window {
public:
    FakeWindow(std::string label, std::shared_ptr<Journal> journal)
        : label_(std::move(label)), j_(std::move(journal)) {}

    // What the queries answer.
    bool fullscreen = false;
    bool focused = true;
    bool visible = true;
    kestrel::PhysicalPosition position{0, 0};
    kestrel::PhysicalSize size{1280, 790};
    double scale = 1.0;
    std::optional<kestrel::Monitor> monitor;

    const std::string& label() const override { return label_; }

    kestrel::Task<kestrel::Result<bool>> is_fullscreen() override { co_return query("is_fullscreen", fullscreen); }
    kestrel::Task<kestrel::Result<bool>> is_focused() override { co_return query("is_focused", focused); }
    kestrel::Task<kestrel::Result<bool>> is_visible() override { co_return query("is_visible", visible); }
    kestrel::Task<kestrel::Result<kestrel::PhysicalPosition>> outer_position() override {
        co_return query("outer_position", position);
    }
    kestrel::Task<kestrel::Result<kestrel::PhysicalSize>> outer_size() override { co_return query("outer_size", size); }
    kestrel::Task<kestrel::Result<double>> scale_factor() override { co_return query("scale_factor", scale); }
    kestrel::Task<kestrel::Result<std::optional<kestrel::Monitor>>> current_monitor() override {
        co_return query("current_monitor", monitor);
    }

    kestrel::Result<void> set_position(kestrel::PhysicalPosition p) override {
        return request("set_position", fmt::format("set_position({}, {})", p.x, p.y));
    }
    kestrel::Result<void> set_size(kestrel::PhysicalSize s) override {
        return request("set_size", fmt::format("set_size({}, {})", s.width, s.height));
    }
    kestrel::Result<void> set_fullscreen(bool on) override {
        auto r = request("set_fullscreen", "set_fullscreen(" + b(on) + ")");
        if (r) fullscreen = on;
        return r;
    }
    kestrel::Result<void> set_decorations(bool on) override {
        return request("set_decorations", "set_decorations(" + b(on) + ")");
    }
    kestrel::Result<void> set_always_on_top(bool on) override {
        return request("set_always_on_top", "set_always_on_top(" + b(on) + ")");
    }
    kestrel::Result<void> set_minimizable(bool on) override {
        return request("set_minimizable", "set_minimizable(" + b(on) + ")");
    }
    kestrel::Result<void> set_closable(bool on) override {
        return request("set_closable", "set_closable(" + b(on) + ")");
    }
    kestrel::Result<void> show() override { return request("show", "show"); }
    kestrel::Result<void> set_focus() override { return request("set_focus", "set_focus"); }

private:
    template <class T>
    kestrel::Result<T> query(const std::string& name, T value) {
        if (auto f = j_->record(name, name)) return kestrel::make_error(*f);
        return value;
    }
    kestrel::Result<void> request(const std::string& name, const std::string& call) {
        if (auto f = j_->record(name, call)) return kestrel::make_error(*f);
        return kestrel::success();
    }

    std::string label_;
    std::shared_ptr<Journal> j_;
};

class FakeCore : public kestrel::AppCore {
public:
    explicit FakeCore(std::shared_ptr<Journal> journal) : j(std::move(journal)) {}

    std::shared_ptr<Journal> j;
    std::vector<kestrel::Monitor> monitors;
    std::optional<kestrel::Monitor> primary;
    std::map<std::string, std::shared_ptr<FakeWindow>> windows;
    std::vector<kestrel::WindowOptions> created;
    std::vector<std::pair<std::string, std::string>> emitted;  // event, payload text

    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        auto w = std::make_shared<FakeWindow>(label, j);
        windows[label] = w;
        return w;
    }

    const kestrel::AppInfo& info() const override { return info_; }
    kestrel::StateRegistry& states() override { return states_; }

    kestrel::Result<void> emit_json(const std::string& event, std::string payload_json) override {
        if (auto f = j->record("emit", "emit " + event)) return kestrel::make_error(*f);
        std::lock_guard lock(mutex_);
        emitted.emplace_back(event, std::move(payload_json));
        return kestrel::success();
    }
    kestrel::Result<void> emit_json_to(const std::string& label, const std::string& event,
                                       std::string payload_json) override {
        if (auto f = j->record("emit", "emit_to " + label + " " + event)) return kestrel::make_error(*f);
        std::lock_guard lock(mutex_);
        emitted.emplace_back(event, std::move(payload_json));
        return kestrel::success();
    }
    std::uint64_t listen(const std::string&, kestrel::EventListener) override { return 1; }
    void unlisten(std::uint64_t) override {}

    kestrel::WindowPtr get_window(const std::string& label) override {
        auto it = windows.find(label);
        if (it == windows.end()) return nullptr;
        return it->second;
    }
    kestrel::Task<kestrel::Result<std::vector<kestrel::Monitor>>> available_monitors() override {
        if (auto f = j->record("available_monitors", "available_monitors")) co_return kestrel::make_error(*f);
        co_return monitors;
    }
    kestrel::Task<kestrel::Result<std::optional<kestrel::Monitor>>> primary_monitor() override {
        if (auto f = j->record("primary_monitor", "primary_monitor")) co_return kestrel::make_error(*f);
        co_return primary;
    }
    kestrel::Task<kestrel::Result<kestrel::WindowPtr>> create_window(kestrel::WindowOptions options) override {
        if (auto f = j->record("create_window", "create_window " + options.label)) co_return kestrel::make_error(*f);
        created.push_back(options);
        co_return kestrel::WindowPtr(add_window(options.label));
    }

    std::filesystem::path resource_dir() const override { return "/nonexistent"; }
    std::filesystem::path local_data_dir() const override { return "/nonexistent"; }
    void exit(int) override {}

    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mutex_);
        return emitted;
    }

private:
    kestrel::AppInfo info_{"Talvoro Proctor", "1.0.0", "test"};
    kestrel::StateRegistry states_;
    std::mutex mutex_;
};

struct FakeDesktop {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>(journal);
    kestrel::AppHandle app{core};
};

// The reply as the page would see it: the JSON text, or "error: " and the error text.
inline std::string text_of(const Reply& r) { return r ? r.value().text() : "error: " + r.message(); }

}  // namespace talvoro::testing
