// Putting the engine back as a fresh process has it, between test cases.
// Every module with state of its own registers its reset where it defines
// that state:
//     const TestReset kTestReset{ResetWindowForTests};
// and ResetEngineForTests runs them all, so a new module cannot be forgotten.
#pragma once

namespace qv {

using ResetFunction = void (*)();

struct TestReset {
    explicit TestReset(ResetFunction reset);
};

void ResetEngineForTests();

}  // namespace qv
