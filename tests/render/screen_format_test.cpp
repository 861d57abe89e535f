// Screen formats by how far they are from what the software renderer draws.
#include <gtest/gtest.h>

#include "render/display.h"
#include "render/pixel_format.h"

namespace {

// Masks are passed red, green, blue, alpha, by the names used here. bgr565 and xbgr8 put blue in
// the high bits and fall to kScreenFormatOther, as does the 24-bit standard format. 1:5:5:5 is
// still classed as 5:5:5 despite its top alpha bit, and ARGB8 as 8:8:8.
TEST(ScreenFormatClass, FormatsAreClassifiedByDepthAndMasks) {
    ColorData bgr565;
    qv::MakeColorDataFromMasks(&bgr565, 16, 0x001F, 0x07E0, 0xF800, 0);
    ColorData argb1555;
    qv::MakeColorDataFromMasks(&argb1555, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    ColorData xbgr8;
    qv::MakeColorDataFromMasks(&xbgr8, 32, 0xFF, 0xFF00, 0xFF0000, 0);
    const struct {
        const char* name;
        const ColorData& format;
        int formatClass;
    } cases[] = {
        {"5:6:5", qv::GetStandardColorData(qv::StandardFormat::RGB565), qv::kScreenFormat565},
        {"5:5:5", qv::GetStandardColorData(qv::StandardFormat::RGB555), qv::kScreenFormat555},
        {"1:5:5:5", argb1555, qv::kScreenFormat555},
        {"x8:8:8", qv::GetStandardColorData(qv::StandardFormat::XRGB8), qv::kScreenFormat888},
        {"8:8:8:8", qv::GetStandardColorData(qv::StandardFormat::ARGB8), qv::kScreenFormat888},
        {"24-bit 8:8:8", qv::GetStandardColorData(qv::StandardFormat::FullColor), qv::kScreenFormatOther},
        {"blue on top 5:6:5", bgr565, qv::kScreenFormatOther},
        {"blue on top 8:8:8", xbgr8, qv::kScreenFormatOther},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::ClassifyScreenFormat(c.format), c.formatClass) << c.name;
}

}  // namespace
