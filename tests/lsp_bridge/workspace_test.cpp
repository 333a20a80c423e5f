// Workspaces: their names, the files byte for byte, what a second call keeps, the private-folder rule, and the
// temporary-folder entries the file-system monitor leaves alone.

#include "lsp/workspace.hpp"
#include "scratch.hpp"
#include "services/temp_folder/temp_folder.hpp"
#include "support/output_capture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace talvoro::lsp {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::read_file;
using testing::Scratch;
using testing::write_file;

// Each test gets its own scratch folder with a launch context pointing into it. The executable's
// folder is created, but temp_dir is only named, so prepare_workspace has to make it. ws() builds
// the path expected for a name exactly as given, without changing its case.
struct Tmp {
    Scratch scratch;
    LaunchContext ctx;
    Tmp() {
        ctx.exe_dir = scratch / "app/bin";
        fs::create_directories(*ctx.exe_dir);
        ctx.temp_dir = scratch / "tmp";
    }
    fs::path ws(const std::string& name) const { return ctx.temp_dir / ("lsp-workspace-" + name); }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error_code overload a missing temp_dir gives an empty list instead of an
        // exception; the languages without a workspace rely on this.
        for (auto& e : fs::directory_iterator(ctx.temp_dir, ec)) out.push_back(e.path().filename().string());
        // The order of a directory listing is unspecified, so it is sorted before being compared.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The comparison is byte for byte: keys in alphabetical order, two spaces of indent and no newline
// at the end.
const char* const kTsconfig = R"({
  "compilerOptions": {
    "allowJs": true,
    "checkJs": false,
    "lib": [
      "ES2020",
      "DOM",
      "DOM.Iterable"
    ],
    "module": "ES2020",
    "moduleResolution": "node",
    "noEmit": true,
    "skipLibCheck": true,
    "strict": false,
    "target": "ES2020"
  },
  "include": [
    "**/*"
  ]
})";

TEST(WorkspaceTest, MakesEachLanguageItsFolderAndFiles) {
    struct Row {
        std::string key;
        std::optional<std::string> folder;                       // none: no workspace
        std::vector<std::pair<std::string, std::string>> files;  // relative path, exact bytes
    };
    // The case of the key is treated in two ways: TypeScript keeps its capitals in the folder
    // name, while GO, CPP and C++ are lowered. Rows with a folder but no files must leave the
    // folder empty.
    const std::vector<Row> rows = {
        {"typescript", "lsp-workspace-typescript", {{"tsconfig.json", kTsconfig}}},
        {"TypeScript", "lsp-workspace-TypeScript", {{"tsconfig.json", kTsconfig}}},
        {"javascript", "lsp-workspace-javascript", {{"tsconfig.json", kTsconfig}}},
        {"GO", "lsp-workspace-go", {{"go.mod", "module talvoro/playground\n\ngo 1.21\n"}}},
        {"rust",
         "lsp-workspace-rust",
         {{"Cargo.toml", "[package]\nname = \"playground\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"},
          {"src/main.rs", "fn main() {}\n"}}},
        {"python", "lsp-workspace-python", {}},
        {"java", "lsp-workspace-java", {}},
        {"cpp", "lsp-workspace-cpp", {}},
        {"c", "lsp-workspace-c", {}},
        {"C++", "lsp-workspace-c++", {}},
        {"CPP", "lsp-workspace-cpp", {}},
        {"sql", std::nullopt, {}},
        {"csharp", std::nullopt, {}},
        {"ruby", std::nullopt, {}},
        {"Haskell", std::nullopt, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        Tmp t;
        auto got = prepare_workspace(row.key, t.ctx);
        if (!row.folder) {
            EXPECT_FALSE(got);
            EXPECT_TRUE(t.entries().empty()) << "no folder is made";
            continue;
        }
        const fs::path dir = t.ctx.temp_dir / *row.folder;
        EXPECT_EQ(got, dir.string());
        EXPECT_EQ(mode_of(dir), 0700u);
        EXPECT_EQ(t.entries(), std::vector<std::string>{*row.folder});
        // Only entries directly in the folder are counted. For rust, Cargo.toml adds 1,
        // src/main.rs adds 0 because of its slash, and the src folder is added by hand, which
        // makes 2.
        std::size_t expected_entries = 0;
        for (const auto& [rel, bytes] : row.files) {
            EXPECT_EQ(read_file(dir / rel), bytes) << rel;
            expected_entries += rel.find('/') == std::string::npos ? 1 : 0;
        }
        if (row.key == "rust") ++expected_entries;  // src
        std::size_t n = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
        EXPECT_EQ(n, expected_entries) << "nothing else is made (no node_modules without the installed modules)";
    }
}

TEST(WorkspaceTest, ASecondCallRewritesTheProjectFileButKeepsTheUsersWork) {
    Tmp t;
    ASSERT_TRUE(prepare_workspace("rust", t.ctx));
    write_file(t.ws("rust") / "Cargo.toml", "edited");
    // The main file is the user's to edit, so it is written only when it is missing. Cargo.toml is
    // put back on each call, whatever it holds.
    write_file(t.ws("rust") / "src/main.rs", "fn main() { println!(\"mine\"); }\n");
    ASSERT_TRUE(prepare_workspace("rust", t.ctx));
    EXPECT_EQ(read_file(t.ws("rust") / "Cargo.toml"), cargo_toml());
    EXPECT_EQ(read_file(t.ws("rust") / "src/main.rs"), "fn main() { println!(\"mine\"); }\n");

    ASSERT_TRUE(prepare_workspace("go", t.ctx));
    write_file(t.ws("go") / "go.mod", "module other\n");
    ASSERT_TRUE(prepare_workspace("go", t.ctx));
    EXPECT_EQ(read_file(t.ws("go") / "go.mod"), go_mod());
}

TEST(WorkspaceTest, LinksTheInstalledNodeModules) {
    Tmp t;
    const fs::path beside = *t.ctx.exe_dir / "resources/language-servers/node_modules";
    // exe_dir is app/bin, so this candidate lies under app/Resources. It is the only one created
    // at first, which forces the fallback.
    const fs::path in_parent = t.ctx.exe_dir->parent_path() / "Resources/resources/language-servers/node_modules";
    fs::create_directories(in_parent);
    ASSERT_TRUE(prepare_workspace("typescript", t.ctx));
    EXPECT_EQ(fs::read_symlink(t.ws("typescript") / "node_modules"), in_parent) << "the parent's folder when alone";

    // The one beside the executable comes first; a kept link stays as it is, tsconfig.json is written again.
    fs::create_directories(beside);
    // Overwriting the file shows that the second call rewrites it even though the link beside it
    // is left alone.
    write_file(t.ws("typescript") / "tsconfig.json", "{}");
    ASSERT_TRUE(prepare_workspace("typescript", t.ctx));
    EXPECT_EQ(fs::read_symlink(t.ws("typescript") / "node_modules"), in_parent);
    EXPECT_EQ(read_file(t.ws("typescript") / "tsconfig.json"), kTsconfig);
    // The javascript workspace is new and has no link yet, so the choice is made afresh with both
    // folders present, and the one beside the executable wins.
    ASSERT_TRUE(prepare_workspace("javascript", t.ctx));
    EXPECT_EQ(fs::read_symlink(t.ws("javascript") / "node_modules"), beside);
}

TEST(WorkspaceTest, ADanglingNodeModulesLinkIsLoggedAndKept) {
    Tmp t;
    // Installed modules must exist, or no link would be attempted and nothing would be logged.
    fs::create_directories(*t.ctx.exe_dir / "resources/language-servers/node_modules");
    // The folder is planted with mode 0700, as any other mode would have it refused before the
    // link is reached.
    fs::create_directories(t.ws("typescript"));
    ::chmod(t.ws("typescript").c_str(), 0700);
    // The target is never created. Following the link finds nothing, yet its name is taken, so
    // making a new link fails with error 17.
    fs::create_directory_symlink(t.scratch / "gone", t.ws("typescript") / "node_modules");
    talvoro::testing::OutputCapture err(2);
    // The failed link does not fail the call: the workspace path is still returned.
    EXPECT_EQ(prepare_workspace("typescript", t.ctx), t.ws("typescript").string());
    err.restore();
    EXPECT_EQ(err.count_lines("[WebSocket LSP Proxy] Failed to symlink node_modules: File exists (os error 17)"), 1u)
        << err.text();
    EXPECT_EQ(fs::read_symlink(t.ws("typescript") / "node_modules"), t.scratch / "gone");
}

TEST(WorkspaceTest, UsesOnlyAFolderOfOursWithMode0700) {
    struct Row {
        const char* why;
        // plant puts something at the path of the go workspace before the call, and used tells
        // whether the call may accept it.
        std::function<void(const Tmp&)> plant;
        bool used;
    };
    const std::vector<Row> rows = {
        {"ours, 0700: reused",
         [](const Tmp& t) {
             fs::create_directories(t.ws("go"));
             ::chmod(t.ws("go").c_str(), 0700);
         },
         true},
        {"ours, but 0755",
         [](const Tmp& t) {
             fs::create_directories(t.ws("go"));
             ::chmod(t.ws("go").c_str(), 0755);
         },
         false},
        {"a link to a folder of ours",
         [](const Tmp& t) {
             // The target alone would pass, being ours with mode 0700, so the row is refused only
             // if the link itself is examined and not what it points to.
             fs::create_directories(t.scratch / "elsewhere");
             ::chmod((t.scratch / "elsewhere").c_str(), 0700);
             // Making a link does not create its parent folder, so temp_dir has to exist first.
             fs::create_directories(t.ctx.temp_dir);
             fs::create_directory_symlink(t.scratch / "elsewhere", t.ws("go"));
         },
         false},
        {"a file", [](const Tmp& t) { write_file(t.ws("go"), "x"); }, false},
        {"another user's",
         [](const Tmp& t) {
             fs::create_directories(t.ws("go"));
             ::chmod(t.ws("go").c_str(), 0700);
             // The row runs only as root, so this id is surely not the caller's. A failed chown
             // throws, since the folder would otherwise still be ours and the row would test
             // something else.
             if (::chown(t.ws("go").c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The row is recognised by its text, so a change to its description has to be made here as
        // well.
        if (std::string(row.why) == "another user's" && ::geteuid() != 0) {
            std::cout << "skipped: giving a folder to another user needs root\n";
            continue;
        }
        Tmp t;
        row.plant(t);
        talvoro::testing::OutputCapture err(2);
        auto got = prepare_workspace("go", t.ctx);
        // Stderr is given back before the checks, and the captured text stays readable for them.
        err.restore();
        EXPECT_EQ(got.has_value(), row.used);
        if (row.used) continue;
        EXPECT_EQ(err.count_lines("[WebSocket LSP Proxy] Failed to create Go workspace dir: \"" + t.ws("go").string() +
                                  "\" is not a folder of this user with mode 0700"),
                  1u)
            << err.text();
        // exists follows links, so for the linked row this also shows that nothing was written
        // into the target folder.
        EXPECT_FALSE(fs::exists(t.ws("go") / "go.mod")) << "nothing is written into it";
    }
    // The empty workspaces follow the same rule.
    Tmp t;
    // cpp has no project file to write, so the refusal has to come from the check on the folder
    // itself.
    fs::create_directories(t.ws("cpp"));
    ::chmod(t.ws("cpp").c_str(), 0777);
    talvoro::testing::OutputCapture err(2);
    EXPECT_FALSE(prepare_workspace("cpp", t.ctx));
}

TEST(WorkspaceTest, FollowsTmpdir) {
    Tmp t;
    LaunchContext real = LaunchContext::current();
    EXPECT_EQ(real.temp_dir, temp_folder::path());
    // Neither var nor var/tmp exists yet, so the call has to create the whole path, and the result
    // must follow the context rather than the process's real temporary folder.
    t.ctx.temp_dir = t.scratch / "var/tmp";
    EXPECT_EQ(prepare_workspace("go", t.ctx), (t.scratch / "var/tmp/lsp-workspace-go").string());
}

TEST(OwnTemporaryEntriesTest, IncludeTheTypeScriptLogFolderWhateverTmpdirIs) {
    struct Row {
        const char* path;
        bool own;
    };
    // Names are matched as whole path components: tsserver_logs with or without a trailing slash
    // belongs to us, tsserver_logs2 does not. The last two rows swap the folders: the log folder
    // counts only under /tmp, and the workspaces only under the folder given to OwnEntries, here
    // /var/tmp.
    const std::vector<Row> rows = {
        {"/tmp/tsserver_logs/tsserver-log-ab12cd/tsserver.log", true},
        {"/tmp/tsserver_logs", true},
        {"/tmp/tsserver_logs/", true},
        {"/tmp/tsserver_logs2", false},
        {"/tmp/tsserver_logs2/x.log", false},
        {"/tmp/tsserver", false},
        {"/var/tmp/lsp-workspace-cpp/main.cpp", true},
        {"/var/tmp/lsp-workspace-c++", true},
        {"/var/tmp/jdtls-workspace-data/x", true},
        {"/var/tmp/tsserver_logs/x.log", false},
        {"/tmp/lsp-workspace-cpp/main.cpp", false},
    };
    temp_folder::OwnEntries own("/var/tmp");
    for (const auto& row : rows) EXPECT_EQ(own.contains(row.path), row.own) << row.path;
}

}  // namespace
}  // namespace talvoro::lsp
