// What the decoder tests share: little-endian byte writers for building
// files in the test, a decode of a memory block that releases its image, pixel
// readers, and a fixture with the log in a fresh folder that checks every
// allocation made during the test was given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "core/log.h"
#include "file/stream.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "test_support.h"
#include "engine_fixture.h"

namespace decodetest {

using Bytes = std::vector<uint8_t>;
using Decoder = int (*)(const StreamOperations*, void*, BaseImage*);

inline void Put8(Bytes& out, uint32_t v) { out.push_back(uint8_t(v)); }
inline void Put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void PutText(Bytes& out, const char* text) {
    for (; *text; ++text) out.push_back(uint8_t(*text));
}
inline void Set32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// The result of decoding a block through a memory stream; the image is
// released with the object.
class Decoded {
public:
    Decoded(Decoder decode, const Bytes& bytes) {
        std::memset(&image, 0, sizeof image);
        void* stream = qv::OpenMemoryStream(bytes.data(), bytes.size());
        result = decode(GetMemoryStreamOps(), stream, &image);
        GetMemoryStreamOps()->close(stream);
    }
    ~Decoded() { qv::ReleaseBaseImage(image); }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;

    int result;
    BaseImage image;
};

// The raw pixel value, 1 to 4 bytes, little-endian.
inline uint32_t Raw(const BaseImage& image, int x, int y) {
    const uint8_t* p = image.pixels + size_t(y) * image.pitch + size_t(x) * image.color.bytesPerPixel;
    uint32_t v = 0;
    for (int i = 0; i < image.color.bytesPerPixel; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// The pixel's colour as 0xRRGGBB (a palette image through its palette).
inline uint32_t Rgb(const BaseImage& image, int x, int y) {
    int r, g, b;
    qv::UnpackColor(image.color, Raw(image, x, y), &r, &g, &b, nullptr);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Same format, palette, size, pitch and bytes.
inline bool SameImage(const BaseImage& a, const BaseImage& b) {
    return std::memcmp(&a.color, &b.color, sizeof a.color) == 0 && a.width == b.width && a.height == b.height &&
           a.pitch == b.pitch && a.pixels && b.pixels &&
           std::memcmp(a.pixels, b.pixels, size_t(a.pitch) * a.height) == 0;
}

inline bool IsEmpty(const BaseImage& image) {
    static const BaseImage zero{};
    return std::memcmp(&image, &zero, sizeof image) == 0;
}

class DecodeTest : public qvtest::LoggedTest {
protected:
    void SetUp() override {
        LoggedTest::SetUp();
        allocations_ = GetAllocationCount();
    }
    void TearDown() override {
        EXPECT_EQ(GetAllocationCount(), allocations_) << "the test left allocations behind";
        LoggedTest::TearDown();
    }

    // Decodes a damaged or foreign file: it must fail, leave the image empty
    // and write exactly the expected line (nothing when `line` is empty).
    void ExpectRejected(Decoder decode, const Bytes& bytes, const std::string& line, const std::string& name) {
        SCOPED_TRACE(name);
        const std::string before = LogText();
        {
            Decoded d(decode, bytes);
            EXPECT_NE(d.result, 0);
            EXPECT_TRUE(IsEmpty(d.image));
        }
        const std::string added = LogText().substr(before.size());
        EXPECT_EQ(added, line.empty() ? "" : "T:" + line + "\r\n");
    }

    int allocations_ = 0;
};

}  // namespace decodetest
