// A test fixture that runs each test against a fresh engine on the headless
// platform, in a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/test_reset.h"
#include "platform/headless/headless.h"
#include "test_support.h"

namespace qvtest {

class HeadlessEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::InstallPlatform(&qv::HeadlessPlatform());
        qv::headless::Reset();
        qv::ResetEngineForTests();
    }
    void TearDown() override { EndEngine(); }

    std::string Log() const { return ReadFile("Log.txt"); }

    TempDir dir;
};

}  // namespace qvtest
