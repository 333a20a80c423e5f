/*
 * Tests that a Responder delivers exactly one answer, whatever happens to it: answered twice,
 * destroyed, moved, overwritten or raced by threads. Sink makes responders whose callback stores
 * each delivery in a list. Most tests keep the responder in an inner block, so that its destructor
 * has run, and any extra answer it might send is in the list, before the count is checked.
 */
#include <kestrel/ipc.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Answer {
    bool ok;
    std::string text;
};

// Records what a responder delivers.
struct Sink {
    std::mutex mutex;
    std::vector<Answer> answers;

    // The callback holds a pointer to this sink, so the sink must outlive the responders it makes.
    // The lock is needed because answers may arrive from several threads.
    kestrel::Responder make(std::string command = "cmd") {
        return kestrel::Responder(std::move(command), [this](bool ok, std::string text) {
            std::lock_guard lock(mutex);
            answers.push_back({ok, std::move(text)});
        });
    }
};

TEST(ResponderTest, AnswersOnceAndDropsTheSecondAnswer) {
    Sink sink;
    {
        auto r = sink.make();
        r.resolve(nlohmann::json{{"a", 1}});
        EXPECT_TRUE(r.answered());
        // Later answers are dropped without an error, whether they are rejections or results; the
        // first one stands.
        r.reject("too late");
        r.resolve_text("2");
    }
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_TRUE(sink.answers[0].ok);
    EXPECT_EQ(sink.answers[0].text, R"({"a":1})");
}

// A command that forgets to answer would leave its caller waiting, so the destructor sends an
// error that names the command.
TEST(ResponderTest, DestroyedUnansweredAnswersAnInternalError) {
    Sink sink;
    { auto r = sink.make("get_thing"); }
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_FALSE(sink.answers[0].ok);
    EXPECT_EQ(sink.answers[0].text, "internal error: command get_thing was not answered");
}

TEST(ResponderTest, MovingKeepsOneAnswer) {
    Sink sink;
    {
        auto a = sink.make("first");
        // The duty to answer moves along with the responder. If `a` kept it, its destructor would
        // add a second answer.
        kestrel::Responder b(std::move(a));
        b.reject("plain text");
    }
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_FALSE(sink.answers[0].ok);
    EXPECT_EQ(sink.answers[0].text, "plain text");
}

TEST(ResponderTest, AssigningOverAnUnansweredResponderAnswersIt) {
    Sink sink;
    {
        auto a = sink.make("overwritten");
        // The old responder is still unanswered, so the assignment first delivers its error and
        // then takes over the new one. The emptied temporary must stay silent, or there would be
        // three answers.
        a = sink.make("kept");
        a.resolve_text("true");
    }
    ASSERT_EQ(sink.answers.size(), 2u);
    EXPECT_EQ(sink.answers[0].text, "internal error: command overwritten was not answered");
    EXPECT_EQ(sink.answers[1].text, "true");
}

TEST(ResponderTest, KeepsDeclaredOrderAndReplacesInvalidText) {
    Sink sink;
    {
        // An ordered_json keeps keys as inserted, so "zeta" must stay ahead of "alpha"; a plain
        // json would sort them.
        nlohmann::ordered_json record;
        record["zeta"] = 1;
        record["alpha"] = "bad \xff byte";
        sink.make().resolve(record);
    }
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(sink.answers[0].text, "{\"zeta\":1,\"alpha\":\"bad \xef\xbf\xbd byte\"}");
}

// Eight threads resolve the same responder at once, and the rounds are repeated to give the race
// more chances to show. Which thread wins is left open; only the count of one is checked.
TEST(ResponderTest, RacingAnswersDeliverExactlyOnce) {
    for (int round = 0; round < 50; ++round) {
        Sink sink;
        {
            auto r = sink.make();
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i) threads.emplace_back([&r, i] { r.resolve(nlohmann::json(i)); });
            // The threads hold `r` by reference, so they must be joined before the block ends and
            // destroys it.
            for (auto& t : threads) t.join();
        }
        ASSERT_EQ(sink.answers.size(), 1u) << "round " << round;
    }
}

}  // namespace
