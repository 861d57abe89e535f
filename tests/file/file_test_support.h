// What the file-layer tests share: a fresh folder with the log in it, the
// file layer back at its program-start state, and a check that every
// allocation made during the test was given back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "QvLib.h"
#include "core/log.h"
#include "file/file_access.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "test_support.h"
#include "engine_fixture.h"

namespace filetest {

// A UTF-8 literal as the bytes a name on disk has (plain literals are code page 932).
inline std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void MakeFolder(const std::string& path) { mkdir(path.c_str(), 0755); }

// Bytes that differ at every position and repeat only after 251 bytes, so a
// read from the wrong place shows.
inline std::string PatternBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 251);
    return bytes;
}

class FileLayerTest : public qvtest::LoggedTest {
protected:
    void SetUp() override {
        LoggedTest::SetUp();
        allocations_ = GetAllocationCount();
    }
    void TearDown() override {
        // Closes what the test left open, so that only leaks remain counted.
        qv::ResetFileAccessForTests();
        EXPECT_EQ(GetAllocationCount(), allocations_) << "the test left allocations behind";
        LoggedTest::TearDown();
    }

    int allocations_ = 0;
};

}  // namespace filetest
