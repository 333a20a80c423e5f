// The launch table: programs, arguments, working folders and initialization options for the editor's keys,
// the bundled-server lookup beside the executable, and the folders it makes (Java data, TypeScript logs).

#include "lsp/launch_config.hpp"
#include "scratch.hpp"
#include "support/output_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

namespace talvoro::lsp {
namespace {

using testing::mode_of;
using testing::Scratch;
using testing::write_file;

// Language keys are resolved against a LaunchContext whose paths lie in a scratch tree, and the
// result is compared with what the files placed in that tree should lead to. Layout builds the
// tree and the context, describe() flattens a result or its error to one string, and fill() puts
// the tree's real paths into the expected text, so the table test compares whole configurations at
// once. The later tests look at effects beyond the configuration: printed lines, folder modes and
// refused folders. Resolving can itself make folders, so table rows and tests that need a clean
// tree build a fresh Layout.
struct Layout {
    Scratch scratch;
    LaunchContext ctx;
    std::string exe, tmp, ls;  // the executable folder, the temporary folder, the language-server folder
    // Only the executable folder is made here. The temporary, log and home folders are just names
    // in the context, which lets tests see the resolver make them with its own mode. The two
    // levels of app/bin matter: they put the executable folder's grandparent at the scratch root,
    // where ls expects Resources.
    Layout() {
        ctx.exe_dir = scratch / "app/bin";
        std::filesystem::create_directories(*ctx.exe_dir);
        ctx.temp_dir = scratch / "tmp";
        ctx.ts_log_dir = scratch / "tsserver_logs";
        ctx.home = (scratch / "home").string();
        exe = ctx.exe_dir->string();
        tmp = ctx.temp_dir.string();
        // Without "resources" beside the executable: the grandparent's Resources folder.
        ls = (scratch / "Resources/resources/language-servers").string();
    }
    void file(const std::string& path) const { write_file(path, "x", true); }
};

// Absent parts show as "-", so a row also fails when a working folder or options appear that it
// did not expect. Arguments are joined with " | ", and option keys must be written in the order
// and compact form that dump() gives.
std::string describe(const kestrel::Result<ProxyServerConfig>& r) {
    if (!r) return "error: " + r.message();
    std::string s = r->command;
    for (const auto& a : r->args) s += " | " + a;
    s += " ; wd=" + r->working_dir.value_or("-");
    s += " ; opts=" + (r->initialization_options ? r->initialization_options->dump() : std::string("-"));
    // Only a non-empty environment leaves a mark, so an expected text without "; env" also asserts
    // that no variables are set.
    if (!r->env.empty()) s += " ; env";
    return s;
}

// LOGS is a placeholder that fill() replaces with the layout's log folder. "normal" holds only
// while that folder is accepted; the log test below covers the "off" case.
const std::string kTsOptionsNormal =
    R"({"maxTsServerMemory":8192,"preferences":{"allowIncompleteCompletions":true,"includeCompletionsForModuleExports":true,)"
    R"("includeInlayFunctionParameterTypeHints":true,"includeInlayParameterNameHints":"all"},)"
    R"("tsserver":{"logDirectory":"LOGS","logVerbosity":"normal"}})";

// One pass over the template: a folder's random name may itself hold "LS" or "TMP", so a replaced path is never
// searched again for the next placeholder.
std::string fill(const std::string& text, const std::vector<std::pair<std::string, std::string>>& places) {
    // At each position the first matching placeholder wins, otherwise one character is copied.
    // With LS standing for /s/x, "wd=LS ;" copies "wd=", appends "/s/x", skips two characters and
    // goes on at the space. Placeholders must not be empty, as an empty one would match without
    // moving forward, and fixed text in a row must not contain their capitals by chance.
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        auto hit = std::find_if(places.begin(), places.end(),
                                [&](const auto& p) { return text.compare(at, p.first.size(), p.first) == 0; });
        if (hit == places.end()) {
            out += text[at++];
        } else {
            out += hit->second;
            at += hit->first.size();
        }
    }
    return out;
}

// Rows differ only in the key and in the files their setup makes, so a new language or lookup step
// needs a row for the file being present and one for the fallback.
TEST(LaunchTableTest, GivesEachLanguageItsServer) {
    struct Row {
        const char* why;
        std::string key;
        std::function<void(const Layout&)> setup;
        std::string expected;  // EXE, TMP, LS, HOME and LOGS stand for the layout's folders
    };
    // Shared by the plain command and the wrapper. The row for the bundled OmniSharp spells its
    // options out because it expects RoslynExtensionsOptions as well.
    const std::string omnisharp_opts =
        R"({"FormattingOptions":{"EnableEditorConfigSupport":true,"OrganizeImports":true}})";
    const std::vector<Row> rows = {
        {"the page's C++ key", "cpp", {}, "clangd | --background-index ; wd=- ; opts=-"},
        {"C", "c", {}, "clangd | --background-index ; wd=- ; opts=-"},
        {"C++ spelled out, any case", "C++", {}, "clangd | --background-index ; wd=- ; opts=-"},
        {"the page's C# key, nothing bundled", "csharp", {}, "omnisharp | --lsp ; wd=- ; opts=" + omnisharp_opts},
        {"c#", "c#", {}, "omnisharp | --lsp ; wd=- ; opts=" + omnisharp_opts},
        {"the wrapper beside the executable", "csharp", [](const Layout& l) { l.file(l.exe + "/omnisharp-wrapper"); },
         "EXE/omnisharp-wrapper | --lsp ; wd=- ; opts=" + omnisharp_opts},
        {"bundled OmniSharp, first platform that exists", "csharp",
         [](const Layout& l) {
             // A plain file named "resources" is enough to move the resource base from the
             // grandparent's Resources to the executable folder, which is where this row expects
             // dotnet-runtime to be searched. The arm64 file is written first, yet x64 is
             // expected, so the choice follows the lookup order and not the order of creation.
             l.file(l.exe + "/resources");
             l.file(l.exe + "/dotnet-runtime/linux-arm64/OmniSharp");
             l.file(l.exe + "/dotnet-runtime/linux-x64/OmniSharp");
         },
         "EXE/dotnet-runtime/linux-x64/OmniSharp | --lsp ; wd=- ; "
         R"(opts={"FormattingOptions":{"EnableEditorConfigSupport":true,"OrganizeImports":true},)"
         R"("RoslynExtensionsOptions":{"EnableAnalyzersSupport":true,"EnableImportCompletion":true}})"},
        {"typescript without node",
         "typescript",
         {},
         "typescript-language-server | --stdio ; wd=- ; opts=" + kTsOptionsNormal},
        {"typescript: the script but no node keeps the options", "typescript",
         [](const Layout& l) { l.file(l.ls + "/node_modules/typescript-language-server/lib/cli.mjs"); },
         "typescript-language-server | --stdio ; wd=- ; opts=" + kTsOptionsNormal},
        {"javascript, bundled node and script", "javascript",
         [](const Layout& l) {
             // Both files are needed for the bundled form. The row above has the script without
             // node and expects the command by its bare name, with no working folder.
             l.file(l.exe + "/node");
             l.file(l.ls + "/node_modules/typescript-language-server/lib/cli.mjs");
         },
         "EXE/node | LS/node_modules/typescript-language-server/lib/cli.mjs | --stdio ; wd=LS ; opts=" +
             kTsOptionsNormal},
        {"TypeScript is typescript",
         "TypeScript",
         {},
         "typescript-language-server | --stdio ; wd=- ; opts=" + kTsOptionsNormal},
        {"python with neither file", "python", {}, "error: Python language server not found"},
        {"python with the .bin launcher only", "python",
         [](const Layout& l) { l.file(l.ls + "/node_modules/.bin/basedpyright-langserver"); },
         "LS/node_modules/.bin/basedpyright-langserver | --stdio ; wd=LS ; "
         R"(opts={"python":{"analysis":{"autoImportCompletions":true,"typeCheckingMode":"basic","useLibraryCodeForTypes":true}}})"},
        {"python with the script", "python",
         [](const Layout& l) {
             // With both files there, the script must win over the .bin launcher. This row makes
             // no node file, yet EXE/node is expected: unlike the TypeScript rows, the python
             // command names node without depending on its presence.
             l.file(l.ls + "/node_modules/basedpyright/langserver.index.js");
             l.file(l.ls + "/node_modules/.bin/basedpyright-langserver");
         },
         "EXE/node | LS/node_modules/basedpyright/langserver.index.js | --stdio ; wd=LS ; "
         R"(opts={"python":{"analysis":{"autoImportCompletions":true,"typeCheckingMode":"basic","useLibraryCodeForTypes":true}}})"},
        {"go without gopls", "go", {}, "error: Go language server binary not found at: \"EXE/gopls\""},
        {"go, any case", "GO", [](const Layout& l) { l.file(l.exe + "/gopls"); },
         R"(EXE/gopls | serve ; wd=TMP/lsp-workspace-go ; opts={"completeUnimported":true,"deepCompletion":true})"},
        {"rust without a bundled analyzer",
         "rust",
         {},
         R"(rust-analyzer ; wd=TMP/lsp-workspace-rust ; opts={"cargo":{"allFeatures":false,"loadOutDirsFromCheck":true},"checkOnSave":false})"},
        {"rust with one", "rust", [](const Layout& l) { l.file(l.exe + "/rust-analyzer"); },
         R"(EXE/rust-analyzer ; wd=TMP/lsp-workspace-rust ; opts={"cargo":{"allFeatures":false,"loadOutDirsFromCheck":true},"checkOnSave":false})"},
        {"java",
         "java",
         {},
         R"(jdtls | -data | TMP/jdtls-workspace-data ; wd=- ; opts={"settings":{"java":{"completion":{"enabled":true}}}})"},
        {"ruby", "ruby", {}, "solargraph | stdio ; wd=- ; opts=-"},
        {"php", "php", {}, "intelephense | --stdio ; wd=- ; opts=-"},
        {"swift", "swift", {}, "sourcekit-lsp ; wd=- ; opts=-"},
        {"kotlin", "kotlin", {}, "kotlin-language-server ; wd=- ; opts=-"},
        {"sql without sqls in HOME", "sql", {}, "sqls ; wd=- ; opts=-"},
        {"sql with HOME/go/bin/sqls", "sql", [](const Layout& l) { l.file(*l.ctx.home + "/go/bin/sqls"); },
         "HOME/go/bin/sqls ; wd=- ; opts=-"},
        {"an unknown key, as sent", "Haskell", {}, "error: Unsupported language: Haskell"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.why) + " (" + row.key + ")");
        // A new tree for each row keeps one row's files from satisfying the lookup of the next.
        Layout l;
        // Rows with {} hold an empty std::function, and calling one would throw
        // std::bad_function_call.
        if (row.setup) row.setup(l);
        // Filled in only now, since the scratch paths are not known until this row's Layout
        // exists.
        std::string expected = fill(
            row.expected,
            {{"EXE", l.exe}, {"TMP", l.tmp}, {"LS", l.ls}, {"HOME", *l.ctx.home}, {"LOGS", l.ctx.ts_log_dir.string()}});
        EXPECT_EQ(describe(resolve_server_config(row.key, l.ctx)), expected);
    }
}

// The bundled script exists only under the executable's own resources folder, so finding it proves
// that this place is used instead of the grandparent's Resources.
TEST(LaunchTableTest, FindsTheResourcesBesideTheExecutableFirst) {
    Layout l;
    write_file(l.exe + "/node", "x", true);
    std::filesystem::create_directories(l.exe +
                                        "/resources/language-servers/node_modules/typescript-language-server/lib");
    write_file(l.exe + "/resources/language-servers/node_modules/typescript-language-server/lib/cli.mjs", "x");
    talvoro::testing::StdoutCapture out;
    auto c = resolve_server_config("typescript", l.ctx);
    // Capture ends before the assertions so that their failure messages reach the real output; the
    // text already caught can still be counted.
    out.restore();
    ASSERT_TRUE(c) << c.message();
    EXPECT_EQ(c->working_dir, l.exe + "/resources/language-servers");
    EXPECT_EQ(language_server_dir(*l.ctx.exe_dir), l.exe + "/resources/language-servers");
    const std::string p = "[WebSocket LSP Proxy] ";
    // The resource base is the executable folder itself, and "resources/language-servers" is
    // appended to it. The first three paths are printed in quotes and the working directory
    // without, so the expected lines must differ in the same way.
    for (const std::string& line : {p + "Binary directory: \"" + l.exe + "\"",
                                    p + "Debug mode detected, using resources at: \"" + l.exe + "/resources\"",
                                    p + "Resource base directory: \"" + l.exe + "\"",
                                    p + "Using bundled node + node_modules typescript-language-server",
                                    p + "Working directory: " + l.exe + "/resources/language-servers"})
        EXPECT_EQ(out.count_lines(line), 1u) << line << "\n" << out.text();
}

TEST(LaunchTableTest, TheExecutableFolderWithoutAGrandparentHoldsResources) {
    // The folder above /bin is the root, which has no parent of its own, so the executable folder
    // serves as the base. These are real system paths: a "resources" entry beside them on the
    // machine would change the answer.
    EXPECT_EQ(language_server_dir("/bin"), "/bin/Resources/resources/language-servers");
    // Here two steps up do exist: /usr/bin to /usr to /, which gives /Resources.
    EXPECT_EQ(language_server_dir("/usr/bin"), "/Resources/resources/language-servers");
}

TEST(LaunchTableTest, ReportsAMissingExecutablePath) {
    LaunchContext ctx;
    // With exe_dir unset, the stored text becomes the error for every key tried here, even cpp,
    // whose clangd command uses no path from the executable folder.
    ctx.exe_error = "Failed to get parent directory";
    EXPECT_EQ(describe(resolve_server_config("cpp", ctx)), "error: Failed to get parent directory");
    auto current = LaunchContext::current();
    ASSERT_TRUE(current.exe_dir);
    // canonical() follows the /proc/self/exe link to the running test binary, so this check needs
    // Linux.
    EXPECT_EQ(*current.exe_dir, std::filesystem::canonical("/proc/self/exe").parent_path());
}

TEST(LaunchTableTest, MakesThePrivateJavaDataFolderAndRefusesAPlantedOne) {
    Layout l;
    // No jdtls installed: the folder is made all the same, for this user alone.
    ASSERT_TRUE(resolve_server_config("java", l.ctx));
    EXPECT_EQ(mode_of(l.ctx.temp_dir / "jdtls-workspace-data"), 0700u);

    // A second Layout is needed because the first already holds an accepted folder. The chmod call
    // sets 0777 explicitly, since the mode that create_directories gives is cut down by the umask.
    Layout planted;
    std::filesystem::create_directories(planted.ctx.temp_dir / "jdtls-workspace-data");
    ::chmod((planted.ctx.temp_dir / "jdtls-workspace-data").c_str(), 0777);
    // A refused data folder fails the whole configuration, whereas a refused TypeScript log folder
    // only turns logging off.
    EXPECT_EQ(describe(resolve_server_config("java", planted.ctx)),
              "error: Java data folder refused: \"" + planted.tmp +
                  "/jdtls-workspace-data\" is not a folder of this user with mode 0700");
}

TEST(LaunchTableTest, TurnsTypeScriptLogsOffUnlessTheLogFolderIsOurs) {
    Layout l;
    // Each call resolves the configuration anew and so checks the folder again. The lambda returns
    // the JSON by value, as the configuration it is read from is a temporary.
    auto options = [&] { return resolve_server_config("typescript", l.ctx)->initialization_options->at("tsserver"); };
    // Missing: made with 0700, logging on.
    EXPECT_EQ(options().at("logVerbosity"), "normal");
    EXPECT_EQ(mode_of(l.ctx.ts_log_dir), 0700u);
    // Opened to others: off, with one line that says why.
    ::chmod(l.ctx.ts_log_dir.c_str(), 0755);
    talvoro::testing::StdoutCapture out;
    EXPECT_EQ(options().at("logVerbosity"), "off");
    EXPECT_EQ(options().at("logDirectory"), l.ctx.ts_log_dir.string()) << "the folder stays the fixed one";
    out.restore();
    // Two lines, because options() ran twice during the capture: once for the verbosity and once
    // for the directory.
    EXPECT_EQ(out.count_lines("[WebSocket LSP Proxy] TypeScript server logging off: \"" + l.ctx.ts_log_dir.string() +
                              "\" is not a folder of this user with mode 0700"),
              2u);
    // A link in its place, even to a folder of ours with the right mode.
    std::filesystem::remove(l.ctx.ts_log_dir);
    // The target has the right owner and mode, so only the link itself can be the reason for
    // "off".
    std::filesystem::create_directory(l.scratch / "mine");
    ::chmod((l.scratch / "mine").c_str(), 0700);
    std::filesystem::create_directory_symlink(l.scratch / "mine", l.ctx.ts_log_dir);
    EXPECT_EQ(options().at("logVerbosity"), "off");
}

TEST(LaunchTableTest, TheRealLogFolderIsTheFixedOne) {
    // Layout replaces this path with a scratch folder, so the other tests would not notice if the
    // default changed.
    EXPECT_EQ(LaunchContext::current().ts_log_dir, "/tmp/tsserver_logs");
}

}  // namespace
}  // namespace talvoro::lsp
