#include "user_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace talvoro::fs_watch {

std::optional<std::filesystem::path> home_folder() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir)
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The shell-style value: double-quoted with backslash escapes, or bare.
std::optional<std::string> unquote(std::string_view v) {
    if (v.empty() || v.front() != '"') return std::string(v);
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
        char c = v[i];
        if (c == '"') return out;
        if (c == '\\' && i + 1 < v.size()) c = v[++i];
        out += c;
    }
    return std::nullopt;  // no closing quote
}

std::filesystem::path without_trailing_slash(std::filesystem::path p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::optional<std::filesystem::path> parse_user_dir(std::string_view config_text, std::string_view name,
                                                    const std::filesystem::path& home) {
    const std::string key = "XDG_" + std::string(name) + "_DIR";
    std::optional<std::filesystem::path> result;
    std::istringstream in{std::string(config_text)};
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = trim(line);
        if (l.empty() || l.front() == '#') continue;
        auto eq = l.find('=');
        if (eq == std::string_view::npos || trim(l.substr(0, eq)) != key) continue;
        auto value = unquote(trim(l.substr(eq + 1)));
        if (!value) continue;
        std::filesystem::path p;
        if (value->rfind("$HOME", 0) == 0 && (value->size() == 5 || (*value)[5] == '/')) {
            p = home / std::filesystem::path(value->substr(5)).relative_path();
        } else if (!value->empty() && value->front() == '/') {
            p = *value;
        } else {
            continue;
        }
        p = without_trailing_slash(p);
        // Set to the home folder itself means "not used".
        if (p == without_trailing_slash(home)) {
            result.reset();
            continue;
        }
        result = p;  // a later line overrides an earlier one, as when the file is sourced
    }
    return result;
}

std::optional<std::filesystem::path> user_dir(std::string_view name) {
    auto home = home_folder();
    if (!home) return std::nullopt;
    std::filesystem::path config;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
        config = x;
    } else {
        config = *home / ".config";
    }
    std::ifstream file(config / "user-dirs.dirs");
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return parse_user_dir(text.str(), name, *home);
}

}  // namespace talvoro::fs_watch
