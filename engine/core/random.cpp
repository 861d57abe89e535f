// The engine's random generator: MT19937 with the classic 1998 seeding, so a
// seed always gives the same sequence (the game's encounter and battle rolls
// depend on it). std::mt19937 seeds differently and cannot stand in.
#include <cstdint>

#include "QvLib.h"
#include "core/random.h"
#include "core/test_reset.h"

namespace qv {

namespace {

constexpr int kWords = 624;
constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;

struct RandomState {
    uint32_t state[kWords];
    uint32_t output[kWords];
    int next = kWords;
    bool seeded = false;
};

RandomState g_random;

uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t ahead) {
    uint32_t y = (upper & kUpper) | (lower & kLower);
    return ahead ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
}

void GenerateBlock() {
    uint32_t* mt = g_random.state;
    for (int i = 0; i < kWords; ++i) mt[i] = Twist(mt[i], mt[(i + 1) % kWords], mt[(i + kShift) % kWords]);
    for (int i = 0; i < kWords; ++i) {
        uint32_t y = mt[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        g_random.output[i] = y;
    }
    g_random.next = 0;
}

}  // namespace

uint32_t NextRandom() {
    if (g_random.next >= kWords) {
        // Seeding generates a block of its own; do not generate a second.
        if (!g_random.seeded) SeedRandom(4357);
        else GenerateBlock();
    }
    return g_random.output[g_random.next++];
}

void ResetRandomForTests() { g_random = RandomState{}; }
const TestReset kTestReset{ResetRandomForTests};

}  // namespace qv

int SeedRandom(uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t& word : qv::g_random.state) {
        word = (x & 0xFFFF0000u) | ((69069u * x + 1u) >> 16);
        x = 475559465u * x + 69070u;  // two steps of x = 69069x + 1
    }
    qv::g_random.seeded = true;
    qv::GenerateBlock();
    return 0;
}

int RandomUpTo(int n) {
    // n + 1 in 64 bits: RandomUpTo(INT_MAX) must not overflow to a negative range.
    int64_t range = int64_t(n) + 1;
    return static_cast<int>((int64_t(qv::NextRandom()) * range) >> 32);
}
