// A task woken by a completion, a queue, a broadcast or a stop signal may drop the last hold on it the moment it
// runs again, on another thread, while the thread that woke it is still leaving the call. Run under the
// sanitizer, a wake that still touches the object afterwards is a use after free.
#include "lib/async_queue.hpp"
#include "lib/loop.hpp"
#include "lsp/broadcast.hpp"
#include "lsp/completion.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace talvoro;
using namespace std::chrono_literals;
using talvoro::testing::run_task;

namespace {

constexpr int kRounds = 3000;
// On a loaded machine a round takes milliseconds: fewer rounds then, so the test stays short.
constexpr auto kTimeBudget = 4s;

// Runs `wait` up to kRounds times, each from a fresh task, with a second thread doing `wake` alongside; `wait` is
// given the object and must let go of it as soon as it wakes.
template <class Make, class Wait, class Wake>
void race(Make make, Wait wait, Wake wake) {
    const auto end = std::chrono::steady_clock::now() + kTimeBudget;
    for (int i = 0; i < kRounds && std::chrono::steady_clock::now() < end; ++i) {
        auto object = make();
        auto waker = std::thread([weak = std::weak_ptr(object), wake] {
            if (auto o = weak.lock()) wake(*o);
        });
        run_task(wait(std::move(object)));
        waker.join();
    }
}

TEST(WakeReleaseTest, ACompletionSetBeforeOrDuringTheWait) {
    race([] { return std::make_shared<lsp::Completion<int>>(); },
         [](std::shared_ptr<lsp::Completion<int>> c) -> kestrel::Task<void> {
             c->set(1);
             const int v = co_await c->wait();
             c.reset();
             EXPECT_TRUE(v == 1 || v == 2) << v;  // whichever set came first
         },
         [](lsp::Completion<int>& c) { c.set(2); });
    race([] { return std::make_shared<lsp::Completion<int>>(); },
         [](std::shared_ptr<lsp::Completion<int>> c) -> kestrel::Task<void> {
             auto v = co_await c->wait_for(10s);
             c.reset();
             EXPECT_EQ(v, 2);
         },
         [](lsp::Completion<int>& c) { c.set(2); });
}

TEST(WakeReleaseTest, AQueuePushedToAndClosedWhileItsReaderWaits) {
    race([] { return std::make_shared<AsyncQueue<int>>(); },
         [](std::shared_ptr<AsyncQueue<int>> q) -> kestrel::Task<void> {
             auto item = co_await q->pop();
             q.reset();
             EXPECT_TRUE(!item || *item == 7);
         },
         [](AsyncQueue<int>& q) {
             (void)q.push(7);
             q.close();
         });
}

TEST(WakeReleaseTest, ABroadcastWhoseLastSenderGoesWhileAReceiverWaits) {
    struct Channel {
        std::optional<lsp::BroadcastSender<int>> sender{std::in_place, 4};
        std::optional<lsp::BroadcastReceiver<int>> receiver{sender->subscribe()};
    };
    race([] { return std::make_shared<Channel>(); },
         [](std::shared_ptr<Channel> ch) -> kestrel::Task<void> {
             auto r = co_await ch->receiver->recv();
             ch.reset();
             EXPECT_NE(r.status, lsp::BroadcastReceiver<int>::Status::Lagged);
         },
         [](Channel& ch) { ch.sender.reset(); });
}

TEST(WakeReleaseTest, AStopSignalRaisedWhileATaskSleepsOnIt) {
    race([] { return std::make_shared<loop::StopSignal>(); },
         [](std::shared_ptr<loop::StopSignal> stop) -> kestrel::Task<void> {
             // Seen as never raised: a raise before the sleep ends it at once.
             EXPECT_TRUE(co_await stop->sleep_until(std::chrono::steady_clock::now() + 10s, 0));
             stop.reset();
         },
         [](loop::StopSignal& stop) { stop.raise(); });
}

}  // namespace
