/*
 * Turns the marker string a page passes as an argument into a channel id, and sends JSON through
 * the app core, addressed by window label and that id.
 */
#include <kestrel/channel.hpp>

namespace kestrel {

namespace {

constexpr std::string_view prefix = "__kestrel_channel__:";

std::optional<std::uint64_t> channel_id(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& s = value.get_ref<const std::string&>();
    if (s.size() <= prefix.size() || s.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::uint64_t id = 0;
    for (std::size_t i = prefix.size(); i < s.size(); ++i) {
        char c = s[i];
        // The bound is tested before the digit is added: 1844674407370955160 * 10 + 9 still fits
        // in 64 bits, so a long number is refused instead of wrapping round to another id.
        if (c < '0' || c > '9' || id > (UINT64_MAX - 9) / 10) return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return id;
}

}  // namespace

bool Channel::is_channel_arg(const nlohmann::json& value) { return channel_id(value).has_value(); }

Result<Channel> Channel::from_arg(const Invocation& invocation, const nlohmann::json& value) {
    auto id = channel_id(value);
    if (!id) return make_error("invalid channel argument");
    // Only the id comes from the argument; app and window are those of the call itself.
    return Channel(invocation.app, invocation.window_label, *id);
}

Result<void> Channel::send_json(std::string message_json) const {
    if (!app_) return make_error("channel is not connected");
    return app_.core().send_channel(label_, id_, std::move(message_json));
}

}  // namespace kestrel
