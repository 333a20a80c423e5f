/*
 * Decodes minisign key and signature files and checks data against them with libsodium. Each file
 * passes through two layers of Base64: the outer one gives the text lines, and the inner one gives
 * the fixed-size binary record on a line. The parsers check only the form and fill PublicKey and
 * Signature; verify then compares key ids and checks two signatures, one over the data and one
 * over the first signature plus the trusted comment. verify_base64 chains these steps and stops at
 * the first that fails.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrel::minisign {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// call_once makes this cheap to repeat and correct from several threads. If sodium_init fails the
// exception leaves the flag unset, so the next call tries again.
void init_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    });
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    // Three bytes per four characters, plus room for a partial group: a 56-character key line gets
    // 45 bytes and decodes to 42.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // The decoder stops at the first character outside the alphabet and reports where in end.
    // Comparing end with the end of the text rejects trailing characters, a line break included.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

// The file's lines without their line ends ("\n" or "\r\n"); a last empty line is dropped.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // "a\r\nb\n" gives "a" and "b". Empty lines in the middle are kept, so the parsers' fixed line
    // indexes stay right.
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

// Returns owned strings, because the decoded bytes they are cut from are gone after the return.
// Lines beyond want_lines are accepted.
Result<std::vector<std::string>> decode_file(std::string_view base64_file, std::size_t want_lines) {
    auto bytes = from_base64(base64_file);
    if (!bytes) return make_error("not valid Base64");
    auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (lines.size() < want_lines)
        return make_error(fmt::format("expected {} lines, found {}", want_lines, lines.size()));
    return lines;
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
    std::string out;
    // The id is stored with its lowest byte first, so it is printed from the last byte down: 01
    // followed by seven zero bytes gives 0000000000000001.
    for (int i = 7; i >= 0; --i) out += fmt::format("{:02X}", id[static_cast<std::size_t>(i)]);
    return out;
}

Result<PublicKey> parse_public_key(std::string_view base64_file) {
    auto lines = decode_file(base64_file, 2);
    if (!lines) return lines.error();
    auto raw = from_base64((*lines)[1]);
    // The record is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. The exact size
    // check is what makes the fixed offsets 2 and 10 below valid.
    if (!raw || raw->size() != 2 + 8 + 32) return make_error("the key line is not a minisign public key");
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return make_error("the key is not an Ed25519 key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<Signature> parse_signature(std::string_view base64_file) {
    auto lines = decode_file(base64_file, 4);
    if (!lines) return lines.error();
    auto raw = from_base64((*lines)[1]);
    if (!raw || raw->size() != 2 + 8 + 64) return make_error("the signature line is not a minisign signature");
    Signature sig;
    // The second letter's case picks the mode: "ED" signs the digest, "Ed" the data itself. verify
    // must follow the same choice or a good signature will not match.
    if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        sig.prehashed = true;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        sig.prehashed = false;
    } else {
        return make_error("unknown signature algorithm");
    }
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    const std::string& trusted = (*lines)[2];
    // A line shorter than the prefix simply compares unequal, so the substr below is reached only
    // when the whole prefix is there.
    if (trusted.compare(0, kTrustedPrefix.size(), kTrustedPrefix) != 0)
        return make_error("the trusted comment is missing");
    // Stored without the prefix, since the second signature covers only the text after it.
    sig.trusted_comment = trusted.substr(kTrustedPrefix.size());
    auto global = from_base64((*lines)[3]);
    if (!global || global->size() != 64) return make_error("the trusted comment's signature is malformed");
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
    init_sodium();
    // Comparing ids first gives a clear message when the wrong key is used, instead of a plain
    // mismatch.
    if (key.key_id != sig.key_id)
        return make_error(fmt::format("signed with another key (key id {}, expected {})", key_id_text(sig.key_id),
                                      key_id_text(key.key_id)));
    int rc;
    if (sig.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        // The prehashed form needs a 64-byte digest; this stops the build if the library's maximum
        // ever differs.
        static_assert(crypto_generichash_BYTES_MAX == 64);
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
        rc = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
    }
    if (rc != 0) return make_error("the signature does not match the data");
    // The trusted comment is signed together with the signature, so neither can be swapped on its own.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    // The order matters: the 64 signature bytes first, then the comment text, exactly as they were
    // signed.
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
        return make_error("the trusted comment's signature does not match");
    return success();
}

Result<void> verify_base64(std::string_view public_key_base64, std::string_view signature_base64,
                           std::span<const std::uint8_t> data) {
    auto key = parse_public_key(public_key_base64);
    if (!key) return make_error("invalid public key: " + key.message());
    auto sig = parse_signature(signature_base64);
    if (!sig) return make_error("invalid signature: " + sig.message());
    auto ok = verify(*key, *sig, data);
    if (!ok) return make_error("signature verification failed: " + ok.message());
    return success();
}

}  // namespace kestrel::minisign
