#include "hotkey.hpp"

#include <X11/keysym.h>

#include <vector>

namespace talvoro::hotkeys {
namespace {

struct KeyName {
    std::string code;
    std::uint32_t keysym;
};

// Every key code we can grab, in a fixed order; a key's position is part of its hotkey identifier.
const std::vector<KeyName>& key_table() {
    static const std::vector<KeyName> table = [] {
        std::vector<KeyName> t = {
            {"Tab", XK_Tab},           {"Space", XK_space},         {"Enter", XK_Return},
            {"Escape", XK_Escape},     {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},
            {"Insert", XK_Insert},     {"Home", XK_Home},           {"End", XK_End},
            {"PageUp", XK_Page_Up},    {"PageDown", XK_Page_Down},  {"ArrowLeft", XK_Left},
            {"ArrowRight", XK_Right},  {"ArrowUp", XK_Up},          {"ArrowDown", XK_Down},
            {"PrintScreen", XK_Print}, {"Minus", XK_minus},         {"Equal", XK_equal},
            {"Comma", XK_comma},       {"Period", XK_period},       {"Slash", XK_slash},
            {"Backquote", XK_grave},
        };
        for (int i = 0; i < 24; ++i) t.push_back({"F" + std::to_string(i + 1), std::uint32_t(XK_F1 + i)});
        for (char c = 'A'; c <= 'Z'; ++c) t.push_back({std::string("Key") + c, std::uint32_t(XK_a + (c - 'A'))});
        for (char c = '0'; c <= '9'; ++c) t.push_back({std::string("Digit") + c, std::uint32_t(XK_0 + (c - '0'))});
        return t;
    }();
    return table;
}

std::optional<std::size_t> key_index(std::string_view code) {
    const auto& t = key_table();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].code == code) return i;
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t Hotkey::id() const {
    std::uint32_t key = 0;
    if (auto i = key_index(code_)) key = std::uint32_t(*i) + 1;
    return (std::uint32_t(mods_) << 16) | key;
}

std::string Hotkey::text() const {
    std::string out;
    if (mods_ & control) out += "Control+";
    if (mods_ & alt) out += "Alt+";
    if (mods_ & shift) out += "Shift+";
    if (mods_ & super) out += "Super+";
    out += code_;
    return out;
}

std::optional<std::uint32_t> keysym_for(std::string_view code) {
    if (auto i = key_index(code)) return key_table()[*i].keysym;
    return std::nullopt;
}

}  // namespace talvoro::hotkeys
