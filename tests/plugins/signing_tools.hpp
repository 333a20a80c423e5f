#pragma once
// Test keys, signatures and certificates made at test time with Debian's minisign and openssl tools.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talvoro::testing {

// A private folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs a command line; throws with its output when it fails.
void run_tool(const std::string& command_line);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& contents);
std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

// A Base64-wrapped minisign file with line `index` (0-based) rewritten by `edit`.
std::string edit_minisign_line(const std::string& file_base64, std::size_t index,
                               const std::function<std::string(std::string)>& edit);
// The signature (Base64 of its file) with one byte of its key id changed and everything else kept.
std::string with_other_key_id(const std::string& signature_base64);

// A minisign key pair without a password.
struct MinisignKey {
    std::filesystem::path public_file, secret_file;
    // What the updater's `pubkey` setting holds: Base64 of the public-key file.
    std::string pubkey() const { return base64(read_file(public_file)); }
    // Base64 of the signature file over `data` (prehashed unless `legacy`).
    std::string sign(const std::string& data, const std::string& trusted_comment = "timestamp:1 file:package",
                     bool legacy = false) const;
};
MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name);

// A test CA and a certificate for 127.0.0.1 that it signed.
struct TestCa {
    std::filesystem::path ca_certificate;  // what the client trusts
    std::filesystem::path server_chain;    // server certificate, then the CA's
    std::filesystem::path server_key;
};
TestCa make_test_ca(const std::filesystem::path& dir);

}  // namespace talvoro::testing
