/*
 * Exercises a registry that stores one shared object per type and finds it again by that type
 * alone. Each test builds its own registry, so no registration carries over to another test.
 */
#include <kestrel/state.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Counter {
    int value = 0;
};

TEST(StateRegistryTest, RefusesASecondRegistrationAndKeepsTheFirst) {
    kestrel::StateRegistry registry;
    auto first = std::make_shared<Counter>(Counter{1});
    EXPECT_TRUE(registry.manage(first));
    EXPECT_FALSE(registry.manage(std::make_shared<Counter>(Counter{2})));
    // Comparing pointers, not just values, shows that the very object registered first is handed
    // back and that the refused one left no trace.
    EXPECT_EQ(registry.get<Counter>(), first);
    EXPECT_EQ(registry.get<Counter>()->value, 1);
}

TEST(StateRegistryTest, TypesAreIndependentAndMissingIsNull) {
    kestrel::StateRegistry registry;
    EXPECT_EQ(registry.get<Counter>(), nullptr);
    EXPECT_TRUE(registry.manage(std::make_shared<std::string>("text")));
    EXPECT_EQ(registry.get<Counter>(), nullptr);
    EXPECT_TRUE(registry.manage(std::make_shared<Counter>()));
    EXPECT_EQ(*registry.get<std::string>(), "text");
}

TEST(StateRegistryTest, ConcurrentRegistrationsHaveOneWinner) {
    kestrel::StateRegistry registry;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // The index is captured by value because the loop changes it while threads run; the shared
        // counter is atomic for the same reason.
        threads.emplace_back([&, i] {
            if (registry.manage(std::make_shared<Counter>(Counter{i}))) ++winners;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_NE(registry.get<Counter>(), nullptr);
}

}  // namespace
