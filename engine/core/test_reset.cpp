#include "core/test_reset.h"

#include <cstdlib>

namespace qv {
namespace {

// Filled during static initialisation, in whatever order the files' objects
// are constructed: the resets must not depend on each other.
constexpr int kMaxResets = 64;
constinit ResetFunction g_resets[kMaxResets] = {};
constinit int g_resetCount = 0;

}  // namespace

TestReset::TestReset(ResetFunction reset) {
    if (g_resetCount == kMaxResets) std::abort();
    g_resets[g_resetCount++] = reset;
}

void ResetEngineForTests() {
    for (int i = 0; i < g_resetCount; ++i) g_resets[i]();
}

}  // namespace qv
