#pragma once
// Verifying minisign signatures (Ed25519 over the data, or over its BLAKE2b-512 digest) with libsodium.
//
// Both texts arrive as Base64 of the whole minisign file, so each fits on one line of configuration or JSON:
// a public-key file is an untrusted comment line and a line with the algorithm, key id and key; a signature file
// is an untrusted comment line, a line with the algorithm, key id and signature, a "trusted comment: " line and
// a line with the signature over the signature and the trusted comment.

#include <kestrel/result.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrel::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 digest of the data
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

// From the Base64 of a public-key file.
Result<PublicKey> parse_public_key(std::string_view base64_file);
// From the Base64 of a signature file.
Result<Signature> parse_signature(std::string_view base64_file);

// Checks the key id, the signature over `data` and the trusted comment's signature.
Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// Parses both texts and verifies; the error says which step failed.
Result<void> verify_base64(std::string_view public_key_base64, std::string_view signature_base64,
                           std::span<const std::uint8_t> data);

}  // namespace kestrel::minisign
