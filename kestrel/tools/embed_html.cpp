#include "embed_html.hpp"

#include <kestrel/assets.hpp>

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kestrel::embed {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool starts_with_ci(std::string_view s, std::size_t at, std::string_view prefix) {
    if (s.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != prefix[i]) return false;
    }
    return true;
}

struct Attribute {
    std::string name;  // lower case
    std::optional<std::string> value;
};

struct StartTag {
    std::string name;  // lower case
    std::vector<Attribute> attributes;
    std::size_t insert_at;  // where a new attribute goes: before "/>" or ">"
    std::size_t end;        // one past '>'
};

// A start tag beginning at s[at] == '<' followed by a letter; attributes as the HTML tokenizer reads them.
StartTag read_start_tag(std::string_view s, std::size_t at) {
    StartTag tag;
    std::size_t i = at + 1;
    while (i < s.size() && !is_space(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    tag.name = lower(s.substr(at + 1, i - at - 1));
    while (true) {
        while (i < s.size() && (is_space(s[i]) || s[i] == '/')) {
            if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '>') break;
            ++i;
        }
        if (i >= s.size()) {
            tag.insert_at = tag.end = s.size();
            return tag;
        }
        if (s[i] == '>' || (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '>')) {
            tag.insert_at = i;
            tag.end = s.find('>', i) + 1;
            return tag;
        }
        std::size_t name_start = i++;  // a first '=' belongs to the name
        while (i < s.size() && !is_space(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
        Attribute a{lower(s.substr(name_start, i - name_start)), std::nullopt};
        std::size_t j = i;
        while (j < s.size() && is_space(s[j])) ++j;
        if (j < s.size() && s[j] == '=') {
            i = j + 1;
            while (i < s.size() && is_space(s[i])) ++i;
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                char quote = s[i];
                auto close = s.find(quote, i + 1);
                if (close == std::string_view::npos) close = s.size();
                a.value = std::string(s.substr(i + 1, close - i - 1));
                i = std::min(close + 1, s.size());
            } else {
                std::size_t v = i;
                while (i < s.size() && !is_space(s[i]) && s[i] != '>') ++i;
                a.value = std::string(s.substr(v, i - v));
            }
        }
        tag.attributes.push_back(std::move(a));
    }
}

const Attribute* find_attribute(const StartTag& tag, std::string_view name) {
    for (const auto& a : tag.attributes) {
        if (a.name == name) return &a;  // the first of a repeated name counts
    }
    return nullptr;
}

// Elements whose content the tokenizer takes as text up to their own end tag.
bool is_raw_text(const std::string& name) {
    static const char* names[] = {"script", "style",   "textarea", "title",   "xmp",
                                  "iframe", "noembed", "noframes", "noscript"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

// Where the content of a raw-text element ends: at "</name" followed by a space, '/' or '>'.
std::size_t raw_text_end(std::string_view s, std::size_t from, const std::string& name) {
    std::string closing = "</" + name;
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '<' && starts_with_ci(s, i, closing)) {
            std::size_t after = i + closing.size();
            if (after >= s.size() || is_space(s[after]) || s[after] == '/' || s[after] == '>') return i;
        }
    }
    return s.size();
}

// The browser hashes the script's text after newline normalisation (CR LF and CR become LF).
std::string normalise_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string nonce_attribute(std::string_view placeholder) { return " nonce=\"" + std::string(placeholder) + "\""; }

}  // namespace

std::string csp_hash(std::string_view bytes) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char text[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(text) + "'";
}

PreparedPage prepare_page(std::string_view s) {
    PreparedPage page;
    std::string& out = page.html;
    out.reserve(s.size() + 128);
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 4, "<!--") == 0) {
            auto close = s.find("-->", i + 4);
            std::size_t end = close == std::string_view::npos ? s.size() : close + 3;
            out.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        if (s[i] == '<' && i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?' || s[i + 1] == '/')) {
            auto close = s.find('>', i);
            std::size_t end = close == std::string_view::npos ? s.size() : close + 1;
            out.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        if (s[i] != '<' || i + 1 >= s.size() || !is_alpha(s[i + 1])) {
            out.push_back(s[i++]);
            continue;
        }
        StartTag tag = read_start_tag(s, i);
        bool has_nonce = find_attribute(tag, "nonce") != nullptr;
        std::string insert;
        if (tag.name == "style" && !has_nonce) insert = nonce_attribute(style_nonce_placeholder);
        const Attribute* src = tag.name == "script" ? find_attribute(tag, "src") : nullptr;
        if (src && src->value && lower(*src->value).rfind("http", 0) == 0 && !has_nonce) {
            insert = nonce_attribute(script_nonce_placeholder);
        }
        out.append(s.substr(i, tag.insert_at - i));
        out.append(insert);
        out.append(s.substr(tag.insert_at, tag.end - tag.insert_at));
        i = tag.end;
        if (tag.name == "plaintext") {
            out.append(s.substr(i));
            break;
        }
        if (!is_raw_text(tag.name)) continue;
        std::size_t end = raw_text_end(s, i, tag.name);
        std::string_view text = s.substr(i, end - i);
        if (tag.name == "script" && !src && !text.empty())
            page.inline_script_hashes.push_back(csp_hash(normalise_newlines(text)));
        out.append(text);
        i = end;
    }
    return page;
}

}  // namespace kestrel::embed
