/*
 * Runs the `minisign` and `openssl` command-line tools to make throwaway keys, signatures and
 * certificates, and offers the file and Base64 helpers this takes. Each tool call goes through
 * `run_tool`, so a failing tool becomes an exception that carries its output. Key and signature
 * files travel as Base64 of the whole file: `edit_minisign_line` decodes that, changes one line
 * and encodes it again, which yields near-valid signatures for refusal tests. The key and
 * certificate structs hold only paths, so the folder they were made in must outlive them.
 */
#include "signing_tools.hpp"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace talvoro::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvoro-plugins-XXXXXX").string();
    // `mkdtemp` writes the chosen name over the six X's, so it needs a writable buffer that ends
    // in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void run_tool(const std::string& command_line) {
    // Tools report problems on stderr; joining it to stdout puts them in the exception text.
    std::string full = command_line + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run: " + command_line);
    std::string output;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) output += buf.data();
    if (pclose(p) != 0) throw std::runtime_error("failed: " + command_line + "\n" + output);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string base64(const std::string& bytes) {
    // The encoded length counts a closing NUL: 3 bytes give 4 characters and a buffer of 5, cut
    // back to 4 below.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string unbase64(const std::string& text) {
    // Decoding never lengthens the text, so its own size is room enough; `len` then gives the real
    // size. No characters are set to be ignored, so even a line break inside the text makes
    // decoding fail.
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not Base64: " + text);
    out.resize(len);
    return out;
}

std::string edit_minisign_line(const std::string& file_base64, std::size_t index,
                               const std::function<std::string(std::string)>& edit) {
    std::string text = unbase64(file_base64);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\nb\n" gives the two lines "a" and "b", with no empty third one. A last line without a
    // line break is kept too and gains one when the lines are joined.
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    // An index past the last line throws `std::out_of_range` instead of returning an unedited
    // file.
    lines.at(index) = edit(lines.at(index));
    std::string joined;
    for (auto& l : lines) joined += l + "\n";
    return base64(joined);
}

std::string with_other_key_id(const std::string& signature_base64) {
    return edit_minisign_line(signature_base64, 1, [](std::string line) {
        std::string raw = unbase64(line);
        raw.at(2) ^= 0x55;  // after the two bytes of the algorithm
        return base64(raw);
    });
}

MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name) {
    MinisignKey k{dir / (name + ".pub"), dir / (name + ".key")};
    // `-W` makes a key without a password, so nothing waits for input, and `-f` overwrites files
    // left under the same name.
    run_tool("minisign -G -W -f -p '" + k.public_file.string() + "' -s '" + k.secret_file.string() + "'");
    return k;
}

std::string MinisignKey::sign(const std::string& data, const std::string& trusted_comment, bool legacy) const {
    // The scratch files have fixed names beside the key, so keys in one folder share them and two
    // signings there must not run at once. The signature is read back before the next call can
    // overwrite it.
    auto dir = secret_file.parent_path();
    auto file = dir / "to-sign.bin";
    auto sig = dir / "to-sign.bin.minisig";
    write_file(file, data);
    run_tool(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + secret_file.string() + "' -m '" +
             file.string() + "' -x '" + sig.string() + "' -t '" + trusted_comment + "'");
    return base64(read_file(sig));
}

TestCa make_test_ca(const std::filesystem::path& dir) {
    TestCa ca{dir / "ca.pem", dir / "server-chain.pem", dir / "server.key"};
    auto d = dir.string();
    run_tool(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=Talvoro Test CA'"
        " -keyout '" +
        d + "/ca.key' -out '" + ca.ca_certificate.string() + "'");
    run_tool(
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1'"
        " -keyout '" +
        ca.server_key.string() + "' -out '" + d + "/server.csr'");
    // A client that connects by address looks for that address among the subject alternative
    // names, so the common name alone would not do.
    write_file(dir / "server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    run_tool("openssl x509 -req -days 2 -in '" + d + "/server.csr' -CA '" + ca.ca_certificate.string() + "' -CAkey '" +
             d + "/ca.key' -CAcreateserial -extfile '" + d + "/server.ext' -out '" + d + "/server.pem'");
    // A TLS server sends its own certificate first and the issuer's after it, so the order of the
    // two parts matters.
    write_file(ca.server_chain, read_file(dir / "server.pem") + read_file(ca.ca_certificate));
    return ca;
}

}  // namespace talvoro::testing
