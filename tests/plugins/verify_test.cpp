// The pieces an update install rests on: minisign verification, version precedence, the manifest, the atomic
// replacement of the program file, and the opener's address patterns.

#include "atomic_replace.hpp"
#include "minisign.hpp"
#include "plugins/signing_tools.hpp"
#include "semver.hpp"
#include "update_manifest.hpp"

#include <kestrel/plugins/opener.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace talvoro {
namespace {

using namespace talvoro::testing;

// The span only points into `s` and owns nothing. With a temporary string, as in `bytes_of("x")`,
// it is valid until the end of the full expression, which is enough for an argument but not for a
// stored variable.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Both key pairs are made once and shared by the tests. `other` stands for a signer whose key is
// not the configured one.
class Minisign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        key = new MinisignKey(make_minisign_key(dir->path(), "release"));
        other = new MinisignKey(make_minisign_key(dir->path(), "other"));
    }
    static void TearDownTestSuite() {
        delete key;
        delete other;
        delete dir;
    }
    static inline TempDir* dir = nullptr;
    static inline MinisignKey* key = nullptr;
    static inline MinisignKey* other = nullptr;
};

TEST_F(Minisign, PublicKeySettingIsTheBase64OfTheTwoLineFile) {
    auto parsed = kestrel::minisign::parse_public_key(key->pubkey());
    ASSERT_TRUE(parsed) << parsed.message();
    // The first line names the key id as minisign prints it: hexadecimal without leading zeros, so the file and its
    // Base64 are shorter than the usual 152 characters for the one key in sixteen whose id starts with a zero digit.
    std::string id = kestrel::minisign::key_id_text(parsed->key_id);
    const std::size_t zeros = id.find_first_not_of('0');
    // An id "00AB" would lose its two zeros and become "AB". If all digits are zero,
    // `find_first_not_of` finds nothing and the last digit is kept, so the id never becomes empty.
    id.erase(0, zeros == std::string::npos ? id.size() - 1 : zeros);
    const std::string file = read_file(key->public_file);
    // The line break after the id makes sure that the id in the file ends there and is not merely
    // the start of a longer one.
    EXPECT_NE(file.find("minisign public key " + id + "\n"), std::string::npos) << file;
    // Base64 turns each started group of 3 bytes into 4 characters. A file of 113 bytes gives (113
    // + 2) / 3 = 38 groups and so 152 characters.
    EXPECT_EQ(key->pubkey().size(), 4 * ((file.size() + 2) / 3));
    if (zeros == 0) {
        EXPECT_EQ(key->pubkey().size(), 152u);
    }
}

TEST_F(Minisign, VerifiesOnlyTheSignedBytesUnderTheConfiguredKey) {
    const std::string data = "the package\x00\x01\x02 bytes" + std::string(5000, 'x');
    std::string flipped = data;
    // One changed bit in data of the same length must be enough to fail.
    flipped[7] ^= 0x01;
    const std::string good = key->sign(data);
    struct Case {
        const char* name;
        std::string pubkey, signature, data;
        const char* error;  // nullptr: verifies
    };
    // Both signature forms, over the data's hash and over the data itself, must verify. The other
    // cases spoil one input each. A signature file has four lines: an untrusted comment, the
    // signature, the trusted comment and a signature that covers this comment. That is why
    // changing the line with index 2 is noticed although the data still match, and why losing its
    // prefix is a separate error.
    const Case cases[] = {
        {"prehashed signature", key->pubkey(), good, data, nullptr},
        {"legacy signature", key->pubkey(), key->sign(data, "legacy", true), data, nullptr},
        {"one byte flipped", key->pubkey(), good, flipped, "does not match the data"},
        {"one byte missing", key->pubkey(), good, data.substr(0, data.size() - 1), "does not match the data"},
        {"another key", key->pubkey(), other->sign(data), data, "signed with another key"},
        {"wrong key id", key->pubkey(), with_other_key_id(good), data, "signed with another key"},
        {"trusted comment changed", key->pubkey(),
         edit_minisign_line(good, 2,
                            [](std::string) { return std::string("trusted comment: timestamp:2 file:other"); }),
         data, "trusted comment's signature does not match"},
        {"trusted comment missing", key->pubkey(),
         edit_minisign_line(good, 2, [](std::string) { return std::string("x"); }), data, "trusted comment is missing"},
        {"signature not Base64", key->pubkey(), "not base64!", data, "invalid signature"},
        {"signature of another form", key->pubkey(), base64("a\nb\nc\nd\n"), data, "invalid signature"},
        {"public key not Base64", "###", good, data, "invalid public key"},
        {"public key of one line", base64("untrusted comment: x\n"), good, data, "invalid public key"},
    };
    for (const auto& c : cases) {
        auto r = kestrel::minisign::verify_base64(c.pubkey, c.signature, bytes_of(c.data));
        if (!c.error) {
            EXPECT_TRUE(r) << c.name << ": " << r.message();
        } else {
            // Each failure must also name its cause, or a case could pass because some other check
            // refused it first.
            ASSERT_FALSE(r) << c.name;
            EXPECT_NE(r.message().find(c.error), std::string::npos) << c.name << ": " << r.message();
        }
    }
}

TEST(SemVer, PrecedenceFollowsSemanticVersioning) {
    // Each version ranks below the next.
    const char* ascending[] = {"0.9.9",         "1.0.0-alpha",
                               "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",    "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1",
                               "1.0.0",         "1.0.1",
                               "1.9.0",         "1.10.0",
                               "2.0.0",         "18446744073709551615.0.0"};
    // Comparing neighbours in both directions also catches a comparison that answers the same
    // whichever way round it is asked. Some pairs would come out wrong in a plain text comparison:
    // "beta.2" is below "beta.11" and "1.9.0" below "1.10.0", because numeric parts compare as
    // numbers.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = kestrel::SemVer::parse(ascending[i]);
        auto b = kestrel::SemVer::parse(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
        EXPECT_LT(kestrel::compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(kestrel::compare(*b, *a), 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata does not count.
    EXPECT_EQ(kestrel::compare(*kestrel::SemVer::parse("1.0.0+build.7"), *kestrel::SemVer::parse("1.0.0")), 0);
    // Among the refused forms are missing or extra parts, leading zeros, empty identifiers,
    // characters outside the allowed set and surrounding spaces. The last one is 2 to the power of
    // 64, one more than the largest major version accepted above, so it must be refused rather
    // than wrap round to 0.
    for (const char* bad :
         {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+",
          "1.0.0-al_pha", "a.b.c", " 1.0.0", "-1.0.0", "1.0.0 ", "18446744073709551616.0.0"}) {
        EXPECT_FALSE(kestrel::SemVer::parse(bad)) << "'" << bad << "'";
    }
}

TEST(UpdateManifest, ReadsTheFiveMembers) {
    // The unknown member "extra" must not stop the manifest from being read.
    auto m = kestrel::parse_update_manifest(
        R"({"version":"1.2.0","notes":"Fixes","date":"2025-06-01T12:00:00Z","url":"https://dl.example/p","signature":"c2ln","extra":1})");
    ASSERT_TRUE(m) << m.message();
    EXPECT_EQ(m->version_text, "1.2.0");
    EXPECT_EQ(m->notes, "Fixes");
    EXPECT_EQ(m->date, "2025-06-01T12:00:00Z");
    EXPECT_EQ(m->url, "https://dl.example/p");
    EXPECT_EQ(m->signature, "c2ln");
    // A `notes` of null counts the same as a missing `date`: both end up without a value.
    auto bare = kestrel::parse_update_manifest(
        R"({"version":"1.2.0","notes":null,"url":"https://dl.example/p","signature":"c2ln"})");
    ASSERT_TRUE(bare) << bare.message();
    EXPECT_FALSE(bare->notes);
    EXPECT_FALSE(bare->date);
}

TEST(UpdateManifest, RefusesWhatCannotBeInstalledSafely) {
    // After the first two, which are no JSON objects, each manifest has a single defect. A missing
    // member, one of the wrong type and an empty one are told apart, and so are an address that
    // cannot be parsed and one whose scheme is not https.
    const std::pair<const char*, const char*> cases[] = {
        {"{", "not valid JSON"},
        {"[]", "not a JSON object"},
        {R"({"url":"https://a/p","signature":"s"})", "`version` is missing"},
        {R"({"version":"1.2","url":"https://a/p","signature":"s"})", "not a semantic version"},
        {R"({"version":120,"url":"https://a/p","signature":"s"})", "`version` must be a non-empty string"},
        {R"({"version":"1.2.0","signature":"s"})", "`url` is missing"},
        {R"({"version":"1.2.0","url":"http://a/p","signature":"s"})", "not an https address"},
        {R"({"version":"1.2.0","url":"file:///tmp/p","signature":"s"})", "not an https address"},
        {R"({"version":"1.2.0","url":"/relative/p","signature":"s"})", "not a valid address"},
        {R"({"version":"1.2.0","url":"https://a/p"})", "`signature` is missing"},
        {R"({"version":"1.2.0","url":"https://a/p","signature":""})", "`signature` must be a non-empty string"},
        {R"({"version":"1.2.0","url":"https://a/p","signature":"s","notes":5})", "`notes` must be a string"},
        {R"({"version":"1.2.0","url":"https://a/p","signature":"s","date":false})", "`date` must be a string"},
    };
    for (const auto& [text, error] : cases) {
        auto m = kestrel::parse_update_manifest(text);
        ASSERT_FALSE(m) << text;
        EXPECT_NE(m.message().find(error), std::string::npos) << text << ": " << m.message();
    }
}

TEST(AtomicReplace, WritesTheNewContentsWithTheOldPermissionsAndLeavesNothingBehind) {
    TempDir dir;
    auto target = dir / "program";
    write_file(target, "old program");
    // A newly created file would not normally get mode 0751, so finding it afterwards shows that
    // it was carried over from the old program.
    ASSERT_EQ(chmod(target.c_str(), 0751), 0);
    // Far longer than the old contents, and the full comparison below would show a write that
    // stopped part way.
    const std::string next(200000, 'n');
    auto r = kestrel::atomic_replace(target, bytes_of(next));
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(read_file(target), next);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask 07777 takes in the set-user-id, set-group-id and sticky bits, so none of them may
    // appear either.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    // Any temporary file used for the replacement must be gone, leaving the program as the only
    // entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicReplace, FailsWithoutTouchingAnything) {
    TempDir dir;
    // Replacing needs an existing file; a missing target is an error and is not created.
    auto missing = kestrel::atomic_replace(dir / "absent", bytes_of("x"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("cannot read"), std::string::npos) << missing.message();
    std::filesystem::create_directory(dir / "folder");
    auto folder = kestrel::atomic_replace(dir / "folder", bytes_of("x"));
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.message().find("is not a regular file"), std::string::npos) << folder.message();
    // The one entry is the folder made above, so neither failed call left a new file or a
    // temporary one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(OpenerPattern, StarMatchesAnyRunAndNothingElseIsSpecial) {
    struct Case {
        const char* pattern;
        const char* url;
        bool match;
    };
    const Case cases[] = {
        {"https://*", "https://docs.example/help?x=1#top", true},
        {"https://*", "https://", true},
        {"https://*", "http://docs.example", false},
        {"https://*", "javascript:'https://x'", false},
        {"https://*", " https://x", false},
        {"mailto:*", "mailto:someone@example.com", true},
        {"mailto:*", "MAILTO:someone@example.com", false},
        {"https://*.example/*", "https://a.b.example/p", true},
        {"https://*.example/*", "https://example/p", false},
        {"https://a?c", "https://abc", false},
        {"https://a?c", "https://a?c", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kestrel::url_pattern_matches(c.pattern, c.url), c.match) << c.pattern << " ~ " << c.url;
}

}  // namespace
}  // namespace talvoro
