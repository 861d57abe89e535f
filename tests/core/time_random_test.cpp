// The random generator's reference sequences and the clock arithmetic.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "QvLib.h"
#include "core/random.h"
#include "core/time.h"

namespace {

// After seeding with 4357, the first ten results of RandomUpTo(100) must match this fixed list, so
// any change to the generator or to how a raw value is reduced to a range shows up here.
TEST(Random, RandomUpToMatchesReferenceSequenceAfterSeed) {
    SeedRandom(4357);
    std::vector<int> got;
    for (int i = 0; i < 10; ++i) got.push_back(RandomUpTo(100));
    EXPECT_EQ(got, (std::vector<int>{67, 37, 73, 69, 57, 81, 27, 84, 13, 96}));
}

TEST(Random, RawOutputMatchesReferenceValues) {
    struct Case {
        uint32_t seed;
        int index;
        uint32_t value;
    };
    const Case cases[] = {
        {4357, 0, 2867219139u}, {4357, 1, 1585203162u}, {4357, 2, 3113124129u}, {4357, 3, 2953900839u},
        {4357, 4, 2463794868u}, {4357, 624, 1044672925u}, {1, 0, 3556162021u},  {0, 0, 477480905u},
    };
    // Index counts outputs from zero after seeding: index 624 needs 625 draws.
    for (const Case& c : cases) {
        SeedRandom(c.seed);
        uint32_t v = 0;
        for (int i = 0; i <= c.index; ++i) v = qv::NextRandom();
        EXPECT_EQ(v, c.value) << "seed " << c.seed << " output " << c.index;
    }
}

// Seven hundred draws also cover the far index of the reference table, so the unseeded default
// must match seed 4357 well past the first values.
TEST(Random, UnseededGeneratorBehavesAsSeed4357) {
    qv::ResetRandomForTests();
    std::vector<uint32_t> unseeded;
    for (int i = 0; i < 700; ++i) unseeded.push_back(qv::NextRandom());
    SeedRandom(4357);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(qv::NextRandom(), unseeded[i]) << i;
}

// The bound is inclusive: RandomUpTo(0) yields only 0, 5000 draws of RandomUpTo(100) must hit 100
// at least once, and with INT_MAX every result must stay non-negative.
TEST(Random, RangesStayInsideZeroToN) {
    SeedRandom(99);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(RandomUpTo(0), 0);
    bool sawTop = false;
    for (int i = 0; i < 5000; ++i) {
        int v = RandomUpTo(100);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 100);
        sawTop |= v == 100;
    }
    EXPECT_TRUE(sawTop);
    for (int i = 0; i < 1000; ++i) {
        int v = RandomUpTo(INT_MAX);
        ASSERT_GE(v, 0);
    }
}

// Results are truncated: 3 ticks at 1000 per second give 3000 µs, and 1999999999 ticks at 10^9 per
// second give 1999999.999 µs, stored as 1999999.
TEST(Clock, TicksToMicrosecondsSurvivesLongUptimes) {
    EXPECT_EQ(qv::TicksToMicroseconds(3, 1000), 3000u);
    EXPECT_EQ(qv::TicksToMicroseconds(1999999999, 1000000000), 1999999u);
    // A week of a 3 GHz counter: ticks × 10^6 would need 71 bits.
    const uint64_t frequency = 3000000000ull;
    // One week plus half a second of ticks, 604800.5 s, must come back exactly as 604800500000 µs.
    const uint64_t week = 7ull * 24 * 3600;
    EXPECT_EQ(qv::TicksToMicroseconds(week * frequency + frequency / 2, frequency), week * 1000000 + 500000);
}

TEST(Clock, ElapsedTimeIsWrapSafe) {
    // From 0xFFFFFFF0 to 0x10 is 0x20 ms across the wrap, so a wait of 0x20 has passed and 0x21
    // has not; equal times pass a wait of 0.
    EXPECT_TRUE(qv::MillisecondsPassed(0xFFFFFFF0u, 0x00000010u, 0x20));
    EXPECT_FALSE(qv::MillisecondsPassed(0xFFFFFFF0u, 0x00000010u, 0x21));
    EXPECT_TRUE(qv::MillisecondsPassed(100, 100, 0));
}

}  // namespace
