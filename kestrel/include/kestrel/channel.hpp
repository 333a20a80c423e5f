#pragma once
// Channels: an ordered stream of messages from native code to one page (for example a download's progress).
// The page creates a Channel of the web-side module and passes it as a command argument; the command reads it
// with Channel::from_arg and sends messages to it from any thread.

#include <kestrel/app_handle.hpp>
#include <kestrel/ipc.hpp>
#include <kestrel/result.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace kestrel {

class Channel {
public:
    Channel() = default;
    Channel(AppHandle app, std::string window_label, std::uint64_t id)
        : app_(std::move(app)), label_(std::move(window_label)), id_(id) {}

    // Any thread. The channel named by `value` (what the page's Channel turns into as an argument), bound to
    // the invocation's window. Fails with "invalid channel argument" for anything else.
    static Result<Channel> from_arg(const Invocation& invocation, const nlohmann::json& value);
    // True when `value` has the form of a channel argument.
    static bool is_channel_arg(const nlohmann::json& value);

    // Any thread. Messages arrive in the order sent. Fails when the window is gone.
    Result<void> send_json(std::string message_json) const;
    template <class T>
    Result<void> send(const T& message) const {
        if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
            return send_json(message.dump(-1, ' ', false, T::error_handler_t::replace));
        } else {
            return send_json(nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }

    std::uint64_t id() const { return id_; }
    const std::string& window_label() const { return label_; }
    explicit operator bool() const { return static_cast<bool>(app_); }

private:
    AppHandle app_;
    std::string label_;
    std::uint64_t id_ = 0;
};

}  // namespace kestrel
