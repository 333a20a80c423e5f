// kestrel-embed: turns folders of web files into an embedded asset table (see kestrel/assets.hpp).
//
//   kestrel-embed --function NS::NAME --out-cpp FILE --out-blob FILE [--depfile FILE]
//                 --root DIR [--root DIR ...] [--exclude GLOB ...] [--quality 0..11]
//
// Every regular file under the roots (names beginning with "." skipped, GLOBs matched against the path relative
// to its root) is compressed into one raw Brotli stream; files with the same stored bytes share one stream.
// Scripts (.js, .mjs) are hashed for the policy; HTML pages get nonce placeholders and their inline scripts'
// hashes. The blob is included with the assembler's .incbin. The depfile names every file and folder read, so
// the build runs the step again when a file changes, appears or goes. Outputs are rewritten only when they change.

#include "embed_html.hpp"

#include <brotli/encode.h>
#include <fnmatch.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string function;
    fs::path out_cpp, out_blob, depfile;
    std::vector<fs::path> roots;
    std::vector<std::string> excludes;
    int quality = BROTLI_MAX_QUALITY;
};

struct Entry {
    std::string key;  // "/sub/name.ext"
    fs::path source;
    std::string bytes;  // as stored after preparation, before compression
    std::string compressed;
    std::vector<std::string> page_hashes;
    bool script = false;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "kestrel-embed: " << message << "\n";
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--function")
            o.function = value();
        else if (a == "--out-cpp")
            o.out_cpp = value();
        else if (a == "--out-blob")
            o.out_blob = value();
        else if (a == "--depfile")
            o.depfile = value();
        else if (a == "--root")
            o.roots.emplace_back(value());
        else if (a == "--exclude")
            o.excludes.push_back(value());
        else if (a == "--quality")
            o.quality = std::stoi(value());
        else
            fail("unknown argument " + a);
    }
    if (o.function.empty() || o.out_cpp.empty() || o.out_blob.empty() || o.roots.empty())
        fail("--function, --out-cpp, --out-blob and at least one --root are required");
    if (o.quality < BROTLI_MIN_QUALITY || o.quality > BROTLI_MAX_QUALITY) fail("--quality must be 0 to 11");
    return o;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) fail("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_if_changed(const fs::path& p, const std::string& content) {
    std::error_code ec;
    if (fs::exists(p, ec)) {
        if (fs::file_size(p, ec) == content.size() && read_file(p) == content) return;
    }
    fs::create_directories(p.parent_path(), ec);
    fs::path tmp = p;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) fail("cannot write " + tmp.string());
    }
    fs::rename(tmp, p, ec);
    if (ec) fail("cannot write " + p.string() + ": " + ec.message());
}

std::string extension(const std::string& key) {
    auto slash = key.rfind('/');
    auto dot = key.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = key.substr(dot + 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e;
}

bool excluded(const Options& o, const std::string& relative) {
    return std::any_of(o.excludes.begin(), o.excludes.end(),
                       [&](const std::string& g) { return fnmatch(g.c_str(), relative.c_str(), 0) == 0; });
}

// Files and the folders they lie in (the depfile watches both).
void collect(const Options& o, std::vector<Entry>& entries, std::vector<fs::path>& watched) {
    std::map<std::string, fs::path> seen;
    for (const auto& root : o.roots) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) fail("no folder " + root.string() + " (is the web interface built?)");
        fs::path canonical = fs::canonical(root);
        watched.push_back(canonical);
        for (auto it = fs::recursive_directory_iterator(canonical); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path& p = it->path();
            if (p.filename().string().front() == '.') {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            std::string relative = fs::relative(p, canonical).generic_string();
            if (it->is_directory()) {
                watched.push_back(p);
                continue;
            }
            if (!it->is_regular_file()) fail(p.string() + " is not a regular file");
            if (excluded(o, relative)) continue;
            std::string key = "/" + relative;
            if (auto [at, fresh] = seen.emplace(key, p); !fresh) {
                fail(key + " is in two roots: " + at->second.string() + " and " + p.string());
            }
            Entry e;
            e.key = key;
            e.source = p;
            entries.push_back(std::move(e));
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

void prepare(Entry& e) {
    e.bytes = read_file(e.source);
    std::string ext = extension(e.key);
    if (ext == "html" || ext == "htm") {
        auto page = kestrel::embed::prepare_page(e.bytes);
        e.bytes = std::move(page.html);
        e.page_hashes = std::move(page.inline_script_hashes);
    } else if (ext == "js" || ext == "mjs") {
        e.script = true;
    }
}

std::string compress(const std::string& bytes, int quality) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        fail("Brotli could not compress a file");
    }
    out.resize(size);
    return out;
}

// Compression dominates the step's time: spread it over a few threads, largest files first.
void compress_all(std::vector<Entry>& entries, int quality) {
    std::vector<Entry*> order;
    for (auto& e : entries) order.push_back(&e);
    std::sort(order.begin(), order.end(), [](Entry* a, Entry* b) { return a->bytes.size() > b->bytes.size(); });
    std::atomic<std::size_t> next{0};
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < n; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < order.size();)
                order[i]->compressed = compress(order[i]->bytes, quality);
        });
    }
    for (auto& w : workers) w.join();
}

std::string cpp_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7f || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// The path inside the assembler's own string, inside a C++ string literal.
std::string asm_path(const fs::path& p) {
    std::string s = p.string();
    for (char c : s) {
        if (c == '"' || c == '\\' || c == '\n')
            fail("the blob's path may not hold quotes, backslashes or newlines: " + s);
    }
    return s;
}

std::string digest_hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string depfile_path(const fs::path& p) {
    std::string out;
    for (char c : p.string()) {
        if (c == ' ' || c == '#' || c == ':' || c == '\\') out.push_back('\\');
        if (c == '$') out.push_back('$');
        out.push_back(c);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) fail("libsodium failed to initialise");
    Options o = parse(argc, argv);
    auto sep = o.function.rfind("::");
    if (sep == std::string::npos || sep == 0) fail("--function needs a namespace: NS::NAME");
    std::string ns = o.function.substr(0, sep), name = o.function.substr(sep + 2);
    std::string label;
    for (char c : o.function) label.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');

    std::vector<Entry> entries;
    std::vector<fs::path> watched;
    collect(o, entries, watched);
    for (auto& e : entries) prepare(e);
    compress_all(entries, o.quality);

    std::string blob;
    std::map<std::string, std::size_t> stream_at;  // shared streams
    std::ostringstream files, hashes, pages, page_lists;
    std::size_t page_count = 0, script_count = 0;
    for (const auto& e : entries) {
        auto [at, fresh] = stream_at.emplace(e.compressed, blob.size());
        if (fresh) blob += e.compressed;
        files << "    {" << cpp_string(e.key) << ", " << at->second << "u, " << e.compressed.size() << "u, "
              << e.bytes.size() << "u},\n";
        if (e.script) {
            hashes << "    " << cpp_string(kestrel::embed::csp_hash(e.bytes)) << ",  // " << e.key << "\n";
            ++script_count;
        }
        if (!e.page_hashes.empty()) {
            page_lists << "constexpr std::string_view page_" << page_count << "[] = {";
            for (const auto& h : e.page_hashes) page_lists << cpp_string(h) << ", ";
            page_lists << "};\n";
            pages << "    {" << cpp_string(e.key) << ", page_" << page_count << "},\n";
            ++page_count;
        }
    }

    std::ostringstream cpp;
    cpp << "// Generated by kestrel-embed; do not edit. " << entries.size() << " files, blob sha256 "
        << digest_hex(blob) << ".\n"
        << "#include <kestrel/assets.hpp>\n\n"
        << "__asm__(\".section .rodata\\n\"\n"
        << "        \".balign 16\\n\"\n"
        << "        \"" << label << "_begin:\\n\"\n"
        << "        \".incbin \\\"" << asm_path(fs::absolute(o.out_blob)) << "\\\"\\n\"\n"
        << "        \"" << label << "_end:\\n\"\n"
        << "        \".byte 0\\n\"\n"
        << "        \".previous\\n\");\n"
        << "extern \"C\" const unsigned char " << label << "_begin[];\n"
        << "extern \"C\" const unsigned char " << label << "_end[];\n\n"
        << "namespace {\n\n";
    if (!entries.empty()) cpp << "constexpr kestrel::EmbeddedFile files[] = {\n" << files.str() << "};\n";
    if (script_count) cpp << "constexpr std::string_view script_hashes[] = {\n" << hashes.str() << "};\n";
    cpp << page_lists.str();
    if (page_count) cpp << "constexpr kestrel::EmbeddedPage pages[] = {\n" << pages.str() << "};\n";
    cpp << "\n}  // namespace\n\n"
        << "namespace " << ns << " {\n\n"
        << "const kestrel::EmbeddedTable& " << name << "() {\n"
        << "    static const kestrel::EmbeddedTable table{\n"
        << "        {" << label << "_begin, static_cast<std::size_t>(" << label << "_end - " << label << "_begin)},\n"
        << "        " << (entries.empty() ? "{}" : "files") << ",\n"
        << "        " << (script_count ? "script_hashes" : "{}") << ",\n"
        << "        " << (page_count ? "pages" : "{}") << ",\n"
        << "    };\n"
        << "    return table;\n"
        << "}\n\n"
        << "}  // namespace " << ns << "\n";

    write_if_changed(o.out_blob, blob);
    write_if_changed(o.out_cpp, cpp.str());
    if (!o.depfile.empty()) {
        std::string dep = depfile_path(fs::absolute(o.out_cpp)) + ":";
        for (const auto& w : watched) dep += " \\\n  " + depfile_path(w);
        for (const auto& e : entries) dep += " \\\n  " + depfile_path(e.source);
        write_if_changed(o.depfile, dep + "\n");
    }
    return 0;
}
