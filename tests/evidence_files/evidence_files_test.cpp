// save_evidence, upload_evidence and cleanup_evidence in a temporary folder of their own, uploads against a
// scripted server on 127.0.0.1.

#include "commands/evidence_files.hpp"
#include "network/fake_http_server.hpp"
#include "support/folders.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::Received;
using testing::Reply;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets the modification time `days` ago with touch -d, as an operator would.
void age(const fs::path& p, int days) {
    const std::string cmd = fmt::format("touch -h -d '{} days ago' '{}'", days, p.string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

class EvidenceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        state = app.handle.state<AppState>();
    }

    testing::CallResult call(const std::string& name, const nlohmann::json& payload = nlohmann::json::object()) {
        return test::call(app, name, payload.dump());
    }
    std::string save(const std::string& text) {
        nlohmann::json data = nlohmann::json::array();
        for (unsigned char c : text) data.push_back(c);
        auto r = call("save_evidence", {{"evidence", {{"evidence_type", "note"}, {"timestamp", 1}, {"data", data}}}});
        EXPECT_TRUE(r.ok) << r.text;
        return r.ok ? r.value().get<std::string>() : std::string();
    }
    testing::CallResult upload(const std::string& id, const std::string& uuid = kInterview) {
        return call("upload_evidence", {{"evidenceId", id}, {"interviewUuid", uuid}});
    }
    void start_session() { state->session->set(InterviewSession{kInterview, "ada@example.com", "tok-9"}); }

    static constexpr const char* kInterview = "6f1c7a52-3c1d-4a7e-9d43-0b8f5a2e9c11";
    test::TempTree tmp;
    test::ScopedEnv tmpdir{"TMPDIR", tmp.root().string()};
    test::FakeApp app;
    std::shared_ptr<AppState> state;
    fs::path dir = tmp / "evidence";
};

TEST_F(EvidenceFiles, SaveWritesAPrivateFileAndTheStore) {
    const std::string a = save("abc");
    const std::string b = save("abc");
    ASSERT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    EXPECT_EQ(read_file(dir / (a + ".dat")), "abc");
    EXPECT_EQ(read_file(dir / (b + ".dat")), "abc");
    EXPECT_EQ(state->evidence_store->size(), 2u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((dir / (a + ".dat")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A missing timestamp fails in argument decoding and stores nothing.
    auto bad = call("save_evidence", {{"evidence", {{"evidence_type", "x"}, {"data", nlohmann::json::array()}}}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(state->evidence_store->size(), 2u);
}

TEST_F(EvidenceFiles, EmptyTmpdirMeansTheWorkingFolder) {
    test::ScopedEnv empty{"TMPDIR", std::string()};
    const fs::path before = fs::current_path();
    fs::current_path(tmp.root());
    const std::string id = save("x");
    fs::current_path(before);
    EXPECT_EQ(read_file(tmp / "evidence" / (id + ".dat")), "x");
}

TEST_F(EvidenceFiles, RefusedFolders) {
    const fs::path elsewhere = tmp / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    struct Case {
        const char* why;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a symbolic link to a private folder", [&] { fs::create_directory_symlink(elsewhere, dir); }},
        {"a folder open to others",
         [&] {
             fs::create_directory(dir);
             fs::permissions(dir, fs::perms::all);
         }},
        {"someone else's folder",
         [&] {
             fs::create_directory(dir);
             fs::permissions(dir, fs::perms::owner_all);
             if (::chown(dir.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "changing the owner needs root";
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        c.make();
        if (::testing::Test::IsSkipped()) return;
        const std::string refused = "\"" + dir.string() + "\" is not a folder of this user with mode 0700";
        // The old file a clean-up would delete, planted in what the folder leads to.
        const fs::path planted = (fs::is_symlink(dir) ? elsewhere : dir) / "11111111-2222-4333-8444-555555555555.dat";
        { std::ofstream(planted) << "old"; }
        age(planted, 31);

        auto saved = call("save_evidence", {{"evidence", {{"evidence_type", "x"}, {"timestamp", 1}, {"data", {1}}}}});
        EXPECT_EQ(saved.text, "Failed to create evidence directory: " + refused) << c.why;
        start_session();
        auto up = upload("11111111-2222-4333-8444-555555555555");
        EXPECT_EQ(up.text, "Failed to read evidence file: " + refused) << c.why;
        auto cleaned = call("cleanup_evidence");
        EXPECT_EQ(cleaned.text, "Failed to read evidence directory: " + refused) << c.why;
        EXPECT_EQ(state->evidence_store->size(), 0u) << "the store is emptied all the same";
        EXPECT_TRUE(fs::exists(planted)) << c.why;
        fs::remove(planted);
    }
}

TEST_F(EvidenceFiles, CleanupDeletesFilesOlderThanThirtyDays) {
    const std::string old_id = save("old");
    const std::string recent_id = save("recent");
    age(dir / (old_id + ".dat"), 31);
    age(dir / (recent_id + ".dat"), 29);
    fs::create_directory(dir / "sub");
    age(dir / "sub", 400);
    fs::create_symlink("/etc/hostname", dir / "link");
    age(dir / "link", 40);  // the link's own time, not its target's

    auto r = call("cleanup_evidence");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    EXPECT_FALSE(fs::exists(dir / (old_id + ".dat")));
    EXPECT_TRUE(fs::exists(dir / (recent_id + ".dat")));
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::exists("/etc/hostname"));
    EXPECT_EQ(state->evidence_store->size(), 0u);

    // No folder at all: null, and the store still emptied.
    save("x");
    fs::remove_all(dir);
    EXPECT_EQ(call("cleanup_evidence").text, "null");
    EXPECT_EQ(state->evidence_store->size(), 0u);
}

class EvidenceUpload : public EvidenceFiles {
protected:
    void SetUp() override {
        EvidenceFiles::SetUp();
        setenv("TALVORO_TEST_API_BASE_URL", server.url("").c_str(), 1);
    }
    std::atomic<int> status{201};
    FakeHttpServer server{[this](const Received&) -> Reply {
        const int s = status.load();
        return {fmt::format("HTTP/1.1 {} {}\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody", s,
                            s == 201 ? "Created" : "Whatever")};
    }};
};

TEST_F(EvidenceUpload, LookUpComesBeforeTheSession) {
    const std::string missing = "No such file or directory (os error 2)";
    EXPECT_EQ(upload("0b7e6a1c-1111-4222-8333-444455556666").text, "Failed to read evidence file: " + missing);
    EXPECT_EQ(upload("../../etc/passwd").text, "Failed to read evidence file: " + missing);
    const std::string id = save("abc");
    EXPECT_EQ(upload(id).text, "No active session");
    start_session();
    EXPECT_EQ(upload(id, "../other").text, "Interview UUID mismatch");
    EXPECT_EQ(upload(id, std::string(kInterview) + "?x=1").text, "Interview UUID mismatch");
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(EvidenceUpload, PutAnswers) {
    start_session();
    const std::string id = save("abc");
    const std::string url = server.url(fmt::format("/v1/interviews/{}/evidence/{}", kInterview, id));
    auto ok = upload(id);
    ASSERT_TRUE(ok.ok) << ok.text;
    EXPECT_EQ(ok.text,
              fmt::format(R"({{"evidence_id":"{}","upload_url":"{}","success":true,"error_message":null}})", id, url));
    const auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "PUT");
    EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-9");
    EXPECT_EQ(got[0].header("Content-Type"), std::nullopt) << "no header of its own beyond the bearer";
    EXPECT_EQ(got[0].body, "abc");

    status = 500;
    auto failed = upload(id);
    ASSERT_TRUE(failed.ok);
    EXPECT_EQ(failed.value()["success"], false);
    EXPECT_EQ(failed.value()["error_message"], "Upload failed with status: 500 Internal Server Error");
    EXPECT_EQ(failed.value()["upload_url"], url);

    // After a clean-up the store is empty, and a recent item still goes out from its file.
    status = 201;
    ASSERT_TRUE(call("cleanup_evidence").ok);
    EXPECT_EQ(upload(id).value()["success"], true);
    EXPECT_EQ(server.received().back().body, "abc");

    // A token that would add headers sends nothing.
    state->session->set(InterviewSession{kInterview, "ada@example.com", "tok\r\nX-Injected: 1"});
    const int before = server.requests();
    EXPECT_TRUE(upload(id).text.starts_with("Failed to upload evidence: ")) << upload(id).text;
    EXPECT_EQ(server.requests(), before);
}

TEST_F(EvidenceUpload, UnreachableServiceIsAnUploadFailure) {
    start_session();
    const std::string id = save("abc");
    setenv("TALVORO_TEST_API_BASE_URL", fmt::format("http://127.0.0.1:{}", testing::refused_port()).c_str(), 1);
    auto r = upload(id);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.starts_with("Failed to upload evidence: ")) << r.text;
}

}  // namespace
}  // namespace talvoro
