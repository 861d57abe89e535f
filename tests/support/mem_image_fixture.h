// What the software-image tests share: a fixture that starts from a fresh
// back end and screen colours and checks that every allocation was given
// back, and helpers that make images and read their headers and run tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QvLib.h"
#include "graphics/color.h"
#include "render/display.h"
#include "render/mem_image.h"

namespace qvtest {

class MemImgTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::ResetBackEndForTests();
        qv::ResetTransparentColor();
        allocations_ = GetAllocationCount();
    }
    void TearDown() override { EXPECT_EQ(GetAllocationCount(), allocations_); }
    int allocations_ = 0;
};

inline bool SameHeader(const qv::MemImg& a, const qv::MemImg& b) {
    return a.initMarker == b.initMarker && a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
           a.premultiplied == b.premultiplied && a.body == b.body;
}

inline std::vector<uint8_t> RunTable(const qv::MemImg& image) {
    std::vector<uint8_t> out;
    const uint8_t* p = image.body->runTable;
    for (int rows = 0; rows < image.body->height; ++p) {
        out.push_back(*p);
        if (*p == qv::kMemImgRunRowEnd) ++rows;
    }
    return out;
}

inline int Create(qv::MemImg& image, int w, int h, int kind, bool alpha = false, bool palette = false,
                  bool extra = false, uint32_t transparent = 0) {
    return qv::CreateMemImg(&image, w, h, -1, transparent, kind, palette, alpha, extra, nullptr);
}

}  // namespace qvtest
