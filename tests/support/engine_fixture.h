// Test fixtures that run each test against a fresh engine on the headless
// platform, in a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "core/test_reset.h"
#include "platform/headless/headless.h"
#include "test_support.h"

namespace qvtest {

// The headless platform with a fresh engine, as a new process has them.
inline void UseFreshHeadlessEngine() {
    qv::InstallPlatform(&qv::HeadlessPlatform());
    qv::headless::Reset();
    qv::ResetEngineForTests();
}

// The engine is not started; the log is: for the modules that work before
// InitEngine or on their own (log, files, decoders, colours, handle tables).
class LoggedTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseFreshHeadlessEngine();
        qv::SetLogFolder(dir_.path().c_str());
        qv::StartLog();
    }
    void TearDown() override {
        qv::ResetEngineForTests();
        qv::InstallPlatform(nullptr);
    }

    // The log without its time stamps.
    std::string LogText() const { return MaskTimeStamps(ReadFile(dir_.path() + "/Log.txt")); }

    TempDir dir_;
};

// The engine is started by the test itself and ended after it.
class HeadlessEngineTest : public ::testing::Test {
protected:
    void SetUp() override { UseFreshHeadlessEngine(); }
    void TearDown() override { EndEngine(); }

    std::string Log() const { return ReadFile("Log.txt"); }

    TempDir dir;
};

}  // namespace qvtest
