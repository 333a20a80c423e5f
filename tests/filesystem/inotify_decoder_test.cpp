// Raw inotify records to changes: the kind table, paths, dropped watches and queue overflows.

#include "services/fs_watch/inotify_watcher.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/inotify.h>

namespace talvoro {
namespace {

using fs_watch::Change;
using fs_watch::ChangeKind;

void append_record(std::string& buf, int wd, std::uint32_t mask, const std::string& name) {
    const std::size_t padded = name.empty() ? 0 : (name.size() + 1 + 15) / 16 * 16;
    inotify_event ev{};
    ev.wd = wd;
    ev.mask = mask;
    ev.len = static_cast<std::uint32_t>(padded);
    buf.append(reinterpret_cast<const char*>(&ev), sizeof ev);
    std::string n = name;
    n.resize(padded, '\0');
    buf += n;
}

TEST(InotifyKindTest, MapsEachSubscribedNotification) {
    struct Case {
        std::uint32_t mask;
        ChangeKind kind;
    };
    const Case cases[] = {
        {IN_CREATE, ChangeKind::creation},         {IN_CREATE | IN_ISDIR, ChangeKind::creation},
        {IN_MODIFY, ChangeKind::modification},     {IN_ATTRIB, ChangeKind::modification},
        {IN_MOVED_FROM, ChangeKind::modification}, {IN_MOVED_TO, ChangeKind::modification},
        {IN_MOVE_SELF, ChangeKind::modification},  {IN_DELETE, ChangeKind::removal},
        {IN_DELETE_SELF, ChangeKind::removal},     {IN_UNMOUNT, ChangeKind::other},
    };
    for (const auto& c : cases) EXPECT_EQ(fs_watch::kind_of(c.mask), c.kind) << std::hex << c.mask;
}

TEST(InotifyKindTest, NeverSubscribesToOpenAccessOrClose) {
    EXPECT_EQ(fs_watch::watch_mask() & (IN_OPEN | IN_ACCESS | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0u);
}

struct Recorded {
    std::vector<Change> changes;
    std::vector<std::string> errors;
};

fs_watch::RecordDecoder make_decoder(Recorded& r) {
    return fs_watch::RecordDecoder(
        {[&r](Change c) { r.changes.push_back(std::move(c)); }, [&r](const std::string& e) { r.errors.push_back(e); }});
}

TEST(InotifyDecoderTest, JoinsNamesToTheWatchedPath) {
    Recorded r;
    auto d = make_decoder(r);
    d.add_watch(1, "/w");
    d.add_watch(2, "/file.txt");
    std::string buf;
    append_record(buf, 1, IN_CREATE, "a.txt");
    append_record(buf, 2, IN_MODIFY, "");
    append_record(buf, 9, IN_CREATE, "unknown-watch");
    d.decode(buf.data(), buf.size());
    ASSERT_EQ(r.changes.size(), 2u);
    EXPECT_EQ(r.changes[0].paths, std::vector<std::filesystem::path>{"/w/a.txt"});
    EXPECT_EQ(r.changes[0].kind, ChangeKind::creation);
    EXPECT_EQ(r.changes[1].paths, std::vector<std::filesystem::path>{"/file.txt"});
    EXPECT_TRUE(r.errors.empty());
}

TEST(InotifyDecoderTest, DroppedWatchReportsNothingMore) {
    Recorded r;
    auto d = make_decoder(r);
    d.add_watch(1, "/w");
    std::string buf;
    append_record(buf, 1, IN_DELETE_SELF, "");
    append_record(buf, 1, IN_IGNORED, "");
    append_record(buf, 1, IN_CREATE, "late");
    d.decode(buf.data(), buf.size());
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].kind, ChangeKind::removal);
}

TEST(InotifyDecoderTest, QueueOverflowIsCountedAndReportedAndDecodingGoesOn) {
    Recorded r;
    auto d = make_decoder(r);
    d.add_watch(1, "/w");
    std::string buf;
    append_record(buf, -1, IN_Q_OVERFLOW, "");
    append_record(buf, 1, IN_CREATE, "after");
    append_record(buf, -1, IN_Q_OVERFLOW, "");
    d.decode(buf.data(), buf.size());
    EXPECT_EQ(d.overflow_count(), 2u);
    EXPECT_EQ(r.errors, (std::vector<std::string>{"inotify queue overflow, changes were lost (1 so far)",
                                                  "inotify queue overflow, changes were lost (2 so far)"}));
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].paths.front(), "/w/after");
}

TEST(InotifyDecoderTest, TruncatedRecordIsNotReadPastTheBuffer) {
    Recorded r;
    auto d = make_decoder(r);
    d.add_watch(1, "/w");
    std::string buf;
    append_record(buf, 1, IN_CREATE, "a-long-enough-name");
    d.decode(buf.data(), buf.size() - 4);
    EXPECT_TRUE(r.changes.empty());
}

}  // namespace
}  // namespace talvoro
