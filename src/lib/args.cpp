#include "args.hpp"

#include <set>

namespace talvoro::args {

namespace {

// Minimal scanner over JSON text; the text was already parsed successfully, so only structure is tracked.
struct Scanner {
    std::string_view s;
    std::size_t i = 0;

    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    // Skips a string starting at s[i] == '"'; returns its raw contents (escapes kept).
    std::string_view string_raw() {
        std::size_t start = ++i;
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\') ++i;
            ++i;
        }
        std::string_view out = s.substr(start, i - start);
        ++i;
        return out;
    }
    void value() {
        ws();
        if (i >= s.size()) return;
        char c = s[i];
        if (c == '"') {
            string_raw();
        } else if (c == '{' || c == '[') {
            int depth = 0;
            while (i < s.size()) {
                char d = s[i];
                if (d == '"') {
                    string_raw();
                    continue;
                }
                if (d == '{' || d == '[') ++depth;
                if (d == '}' || d == ']') {
                    --depth;
                    if (depth == 0) {
                        ++i;
                        return;
                    }
                }
                ++i;
            }
        } else {
            while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\n' &&
                   s[i] != '\r' && s[i] != '\t')
                ++i;
        }
    }
};

std::string decode_key(std::string_view raw) {
    // Keys are compared after JSON unescaping so "a" and "\u0061" count as one name.
    try {
        return nlohmann::json::parse("\"" + std::string(raw) + "\"").get<std::string>();
    } catch (...) {
        return std::string(raw);
    }
}

// Calls `on_member(key, value_text)` for each member of the object at the scanner's position.
template <class F>
bool for_each_member(std::string_view text, F&& on_member) {
    Scanner sc{text};
    sc.ws();
    if (sc.i >= text.size() || text[sc.i] != '{') return false;
    ++sc.i;
    while (true) {
        sc.ws();
        if (sc.i >= text.size()) return false;
        if (text[sc.i] == '}') return true;
        if (text[sc.i] == ',') {
            ++sc.i;
            continue;
        }
        if (text[sc.i] != '"') return false;
        std::string key = decode_key(sc.string_raw());
        sc.ws();
        if (sc.i >= text.size() || text[sc.i] != ':') return false;
        ++sc.i;
        sc.ws();
        std::size_t start = sc.i;
        sc.value();
        if (!on_member(key, text.substr(start, sc.i - start))) return true;
    }
}

}  // namespace

std::optional<std::string> first_duplicate_key(std::string_view object_text) {
    std::set<std::string> seen;
    std::optional<std::string> dup;
    for_each_member(object_text, [&](const std::string& key, std::string_view) {
        if (!seen.insert(key).second) {
            dup = key;
            return false;
        }
        return true;
    });
    return dup;
}

std::optional<std::string_view> member_text(std::string_view object_text, std::string_view key) {
    std::optional<std::string_view> found;
    for_each_member(object_text, [&](const std::string& k, std::string_view value) {
        if (k == key) found = value;
        return true;
    });
    return found;
}

std::string describe_unexpected(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
        case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case json::value_t::number_float: {
            double d = v.get<double>();
            // Whole floats keep a ".0" so 5.0 reads as a float, not an integer.
            std::string t = fmt::format("{}", d);
            if (t.find_first_of(".eEn") == std::string::npos) t += ".0";
            return fmt::format("floating point `{}`", t);
        }
        case json::value_t::string: return fmt::format("string {}", json(v.get<std::string>()).dump());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        case json::value_t::discarded: return "value";
    }
    return "value";
}

}  // namespace talvoro::args
