#include "state/time.hpp"

#include <gtest/gtest.h>

using namespace talvoro;
using namespace std::chrono;

TEST(Rfc3339Test, FractionUsesThreeSixOrNineDigits) {
    auto base = UtcTime{seconds{1767225600}};  // 2026-01-01T00:00:00Z
    struct {
        nanoseconds frac;
        const char* text;
    } cases[] = {
        {nanoseconds{0}, "2026-01-01T00:00:00Z"},           {milliseconds{5}, "2026-01-01T00:00:00.005Z"},
        {milliseconds{500}, "2026-01-01T00:00:00.500Z"},    {microseconds{123456}, "2026-01-01T00:00:00.123456Z"},
        {microseconds{1}, "2026-01-01T00:00:00.000001Z"},   {nanoseconds{123456789}, "2026-01-01T00:00:00.123456789Z"},
        {nanoseconds{1}, "2026-01-01T00:00:00.000000001Z"},
    };
    for (auto& c : cases) EXPECT_EQ(format_rfc3339(base + c.frac), c.text);
}

TEST(Rfc3339Test, ParsesAnyOffsetToTheSameInstant) {
    auto z = parse_rfc3339("2026-06-01T12:00:00Z");
    ASSERT_TRUE(z);
    for (const char* text : {"2026-06-01T17:30:00+05:30", "2026-06-01T04:00:00-08:00", "2026-06-01T12:00:00.000Z",
                             "2026-06-01t12:00:00z"}) {
        auto t = parse_rfc3339(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(*t, *z) << text;
    }
    auto frac = parse_rfc3339("2026-06-01T12:00:00.123456789+00:00");
    ASSERT_TRUE(frac);
    EXPECT_EQ(format_rfc3339(*frac), "2026-06-01T12:00:00.123456789Z");
    for (const char* bad : {"", "2026-06-01", "2026-06-01T12:00:00", "2026-13-01T00:00:00Z", "2026-06-01T12:00:00.Z",
                            "2026-06-01T12:00:00+0530", "garbage"}) {
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
    }
}
