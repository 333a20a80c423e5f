#include "interview_code.hpp"

#include "lib/text.hpp"

#include <fstream>
#include <iterator>
#include <string_view>

namespace talvoro {

namespace {

constexpr std::string_view kPrefix = "--interview-code=";

}  // namespace

std::optional<std::string> interview_code_from(const char* env_value, const std::vector<std::string>& args) {
    if (env_value && *env_value && text::is_valid_utf8(env_value)) return std::string(env_value);
    for (const auto& arg : args) {
        // Arguments that are not text are skipped, wherever they stand.
        if (!arg.starts_with(kPrefix) || !text::is_valid_utf8(arg)) continue;
        // Only the first matching argument counts; the code ends at the next '='.
        std::string_view rest = std::string_view(arg).substr(kPrefix.size());
        std::string_view code = rest.substr(0, rest.find('='));
        if (code.empty()) return std::nullopt;
        return std::string(code);
    }
    return std::nullopt;
}

std::vector<std::string> process_arguments() {
    // The kernel keeps the original argv, whatever GTK's option parsing did to ours.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        out.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return out;
}

}  // namespace talvoro
