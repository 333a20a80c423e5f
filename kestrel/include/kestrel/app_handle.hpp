#pragma once
// The application handle: copyable, valid on any thread, shared by every task. Behind it sits an AppCore
// interface, so commands can be tested against a fake application.

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>
#include <kestrel/state.hpp>
#include <kestrel/window.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

struct AppInfo {
    std::string product_name;
    std::string version;
    std::string identifier;
};

// Called with the event's payload as JSON text.
using EventListener = std::function<void(const std::string& payload_json)>;

class AppCore {
public:
    virtual ~AppCore() = default;

    virtual const AppInfo& info() const = 0;
    virtual StateRegistry& states() = 0;

    // Any thread. Delivers to every webview's listeners and to native listeners. Fails for an invalid name.
    virtual Result<void> emit_json(const std::string& event, std::string payload_json) = 0;
    // Any thread. Delivers to the listeners of one window's webview (and native listeners).
    virtual Result<void> emit_json_to(const std::string& label, const std::string& event, std::string payload_json) = 0;
    // Any thread. Native listeners; called on the thread that emits.
    virtual std::uint64_t listen(const std::string& event, EventListener listener) = 0;
    virtual void unlisten(std::uint64_t id) = 0;

    // Any thread. The window with this label, or null.
    virtual WindowPtr get_window(const std::string& label) = 0;
    // Inside a task. Monitors in the windowing system's order.
    virtual Task<Result<std::vector<Monitor>>> available_monitors() = 0;
    virtual Task<Result<std::optional<Monitor>>> primary_monitor() = 0;
    // Inside a task. Builds a new webview window on the GUI thread.
    virtual Task<Result<WindowPtr>> create_window(WindowOptions options) = 0;

    virtual std::filesystem::path resource_dir() const = 0;
    virtual std::filesystem::path local_data_dir() const = 0;

    // Asks the main loop to end; run() then returns `status`.
    virtual void exit(int status) = 0;

    // Any thread. Sends one message (JSON text) to the page-side channel `channel_id` of window `label`'s
    // webview; see Channel. The default refuses, for fakes that have no pages.
    virtual Result<void> send_channel(const std::string& label, std::uint64_t channel_id, std::string message_json) {
        (void)label;
        (void)channel_id;
        (void)message_json;
        return make_error("channels are not supported here");
    }
};

// True when `name` is a valid event name: letters, digits, '-', '/', ':' and '_', not empty.
bool is_valid_event_name(const std::string& name);

class AppHandle {
public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    explicit operator bool() const { return static_cast<bool>(core_); }
    AppCore& core() const { return *core_; }
    const std::shared_ptr<AppCore>& core_ptr() const { return core_; }

    template <class T>
    Result<void> emit(const std::string& event, const T& payload) const {
        return core_->emit_json(event, to_text(payload));
    }
    template <class T>
    Result<void> emit_to(const std::string& label, const std::string& event, const T& payload) const {
        return core_->emit_json_to(label, event, to_text(payload));
    }

    WindowPtr get_window(const std::string& label) const { return core_->get_window(label); }
    StateRegistry& states() const { return core_->states(); }
    template <class T>
    std::shared_ptr<T> state() const {
        return core_->states().get<T>();
    }
    template <class T>
    bool manage(std::shared_ptr<T> value) const {
        return core_->states().manage(std::move(value));
    }

private:
    template <class T>
    static std::string to_text(const T& payload) {
        // Text that is not valid UTF-8 is replaced rather than thrown on: an event never fails over it.
        if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
            return payload.dump(-1, ' ', false, T::error_handler_t::replace);
        } else {
            return nlohmann::json(payload).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }

    std::shared_ptr<AppCore> core_;
};

}  // namespace kestrel
