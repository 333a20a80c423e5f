#pragma once
// Build-time treatment of an HTML page for its content-security policy: nonce placeholders in the elements that
// need them, and the hashes of its inline scripts.

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::embed {

struct PreparedPage {
    std::string html;
    std::vector<std::string> inline_script_hashes;  // in document order
};

// Every <style> element gets the style-nonce placeholder and every <script> loading from an http(s) address the
// script-nonce placeholder (unless it has a nonce already); the text of every non-empty inline script is hashed.
// The rest of the page is left byte for byte as it was.
PreparedPage prepare_page(std::string_view html);

// "'sha256-" + Base64 of the SHA-256 of `bytes` + "'".
std::string csp_hash(std::string_view bytes);

}  // namespace kestrel::embed
