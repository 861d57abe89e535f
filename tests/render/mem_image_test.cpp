// Software images: the colour-data records, pitch and shift rules, creation
// and release with shared bodies, sub-images, clipped fills, copies and
// settings from base images, the run table and premultiplied block and their
// invalidation by every write, and the screen images. Every test ends with no
// tracked block left behind.
#include "render/mem_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QvLib.h"
#include "mem_image_fixture.h"
#include "standard_formats.h"

namespace {

using qv::ColorData;
using qv::MemImg;
using qv::PixelRect;
using qv::StandardFormat;
using qvtest::Create;
using qvtest::MemImgTest;
using qvtest::RunTable;
using qvtest::SameHeader;
using qvtest::Standard;
using Bytes = std::vector<uint8_t>;

// A base image over test-owned bytes, every pixel 0 to start with.
struct Base {
    // Holds the record handed to the library; its pixels pointer is aimed at the vector below in
    // the constructor, so the two must live together.
    BaseImage image{};
    Bytes bytes;
    // Rows are packed with no padding: the pitch is exactly width × bytesPerPixel. For example, a
    // 4-pixel XRGB8 row is 16 bytes. The buffer is zeroed so unset pixels read as 0.
    Base(const ColorData& format, int width, int height) {
        image.color = format;
        image.width = width;
        image.height = height;
        image.pitch = uint32_t(width * format.bytesPerPixel);
        bytes.assign(size_t(image.pitch) * height, 0);
        image.pixels = bytes.data();
    }
    // Copying is deleted because a copy's image.pixels would still point into the original's byte
    // vector, not its own.
    Base(const Base&) = delete;
    // Copies the first bytesPerPixel bytes of v into pixel (x, y); on a little-endian host those
    // are v's low bytes, so Set(…, 0x40) on a one-byte grey format stores 0x40.
    void Set(int x, int y, uint32_t v) {
        std::memcpy(&bytes[y * image.pitch + x * image.color.bytesPerPixel], &v, image.color.bytesPerPixel);
    }
};

// Writes a pixel straight into the image's memory with no library call, so the run table and
// premultiplied block are not told of it. Tests that poke pixels call RefreshMemImgAccelerators
// before checking them.
void Poke(MemImg& image, int x, int y, uint32_t v) {
    const int bytes = qv::GetMemImgBytesPerPixel(&image);
    // Offsets from image.pixels, the view's own origin, using the shared body's pitch, so this
    // also lands in the right place for a sub-image.
    std::memcpy(image.pixels + y * image.body->pitch + x * bytes, &v, bytes);
}

// ---------------------------------------------------------------------------
// Formats and creation
// ---------------------------------------------------------------------------

TEST_F(MemImgTest, ColorDataRecordsFollowKindAlphaAndPalette) {
    // Each case pairs a kind with its alpha and palette flags and gives the bit depth and channel
    // masks the shared record must carry. Palette variants are always 8 bits, and the masks stay
    // those of their kind.
    const struct {
        int kind;
        bool alpha, palette;
        int bits;
        uint32_t red, green, blue, alpha_;
    } cases[] = {
        {0, false, false, 16, 0xF800, 0x07E0, 0x001F, 0},
        {0, true, false, 32, 0xF800, 0x07E0, 0x001F, 0xFF0000},
        {0, false, true, 8, 0xF800, 0x07E0, 0x001F, 0},
        {0, true, true, 8, 0xF800, 0x07E0, 0x001F, 0xFF0000},
        {1, false, false, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {1, true, false, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {1, false, true, 8, 0xFF0000, 0xFF00, 0xFF, 0},
        {1, true, true, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {2, true, true, 8, 0xFF, 0xFF, 0xFF, 0xFF},
        {3, false, false, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    // Every combination is looked up twice; both lookups must return the same pointer, so records
    // are shared and never built per call.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " alpha " << c.alpha << " palette " << c.palette);
        const ColorData* cd = qv::GetMemImgColorData(c.kind, c.alpha, c.palette);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(cd, qv::GetMemImgColorData(c.kind, c.alpha, c.palette));  // one shared record
        EXPECT_EQ(cd->bitDepth, c.bits);
        EXPECT_EQ(cd->bytesPerPixel, c.bits / 8);
        EXPECT_EQ(cd->redMask, c.red);
        EXPECT_EQ(cd->greenMask, c.green);
        EXPECT_EQ(cd->blueMask, c.blue);
        EXPECT_EQ(cd->alphaMask, c.alpha_);
    }
    // Kinds outside 0..3, on either side, have no record and give null.
    EXPECT_EQ(qv::GetMemImgColorData(4, false, false), nullptr);
    EXPECT_EQ(qv::GetMemImgColorData(-1, false, false), nullptr);
}

// Each case creates a 3-row image and checks the body's layout. Rows are padded up to a multiple
// of 16 bytes: 10 pixels × 2 bytes = 20 goes to 32, and 10 × 4 = 40 goes to 48. A pitch the caller
// gives is kept as it is. pitchShift is log2 of the pitch where one is recorded (32 → 5, 64 → 6);
// a pitch of 40 records -1.
TEST_F(MemImgTest, PitchShiftAndBuffersFollowTheLayout) {
    const struct {
        const char* what;
        int kind;
        bool alpha, palette, extra;
        int width, pitchArg;
        int pitch, shift, bytes;
        bool useAlpha, premultiplied, runTable;
    } cases[] = {
        {"16-bit, 20 bytes padded to 32", 0, false, false, false, 10, -1, 32, 5, 2, false, false, false},
        {"16-bit alpha, 40 bytes padded to 48", 0, true, false, false, 10, -1, 48, -1, 4, true, false, false},
        {"8 bytes padded to 16", 0, false, false, false, 4, -1, 16, -1, 2, false, false, false},
        {"32-bit, 16 bytes", 1, false, false, true, 4, -1, 16, 4, 4, false, false, true},
        {"32-bit alpha with buffers", 1, true, false, true, 4, -1, 16, 4, 4, true, true, true},
        {"palette forces alpha off", 0, true, true, true, 10, -1, 16, 4, 1, false, false, true},
        {"8-bit channel: no alpha, no run table", 2, true, true, true, 3, -1, 16, -1, 1, false, false, false},
        {"16-bit channel", 3, true, false, true, 8, -1, 16, 4, 2, false, false, true},
        {"given pitch, a power of two", 0, false, false, false, 10, 64, 64, 6, 2, false, false, false},
        {"given pitch, not a power of two", 0, false, false, false, 10, 40, 40, -1, 2, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemImg image;
        // A pitch of -1 lets the library choose the pitch, and a null pixel pointer makes it
        // allocate the pixels. The flag in the extra position decides whether the premultiplied
        // block and run table exist, subject to the per-case rules shown.
        ASSERT_EQ(qv::CreateMemImg(&image, c.width, 3, c.pitchArg, 0, c.kind, c.palette, c.alpha, c.extra, nullptr), 0);
        ASSERT_TRUE(qv::IsMemImgValid(&image));
        EXPECT_EQ(image.initMarker, qv::kMemImgInitMarker);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, 3);
        EXPECT_EQ(image.pixels, image.body->pixels);
        EXPECT_EQ(image.body->refCount, 1);
        EXPECT_EQ(image.body->pitch, c.pitch);
        // Cases with a shift of -1 cover both non-power-of-two pitches and some padded pitches, so
        // the cases are the rule here, not a formula.
        EXPECT_EQ(image.body->pitchShift, c.shift);
        EXPECT_EQ(qv::GetMemImgBytesPerPixel(&image), c.bytes);
        EXPECT_EQ(image.body->useAlpha != 0, c.useAlpha);
        EXPECT_EQ(image.body->premultiplied != nullptr, c.premultiplied);
        EXPECT_EQ(image.premultiplied, image.body->premultiplied);
        EXPECT_EQ(image.body->runTable != nullptr, c.runTable);
        // A fresh image has buffers but neither is valid yet; they only become valid after a
        // refresh or a whole-image set.
        EXPECT_EQ(image.body->premultipliedValid, 0);
        EXPECT_EQ(image.body->runTableValid, 0);
        // Only kinds 0 and 1 get a palette array when the palette flag is set; the 8-bit channel
        // kind ignores the flag.
        EXPECT_EQ(image.body->palette != nullptr, c.palette && c.kind < 2);
        qv::ReleaseMemImg(&image);
        EXPECT_FALSE(qv::IsMemImgValid(&image));
        // After each release the allocation count must be back to the fixture's starting count, so
        // the body, pixels and any buffers were all freed.
        EXPECT_EQ(GetAllocationCount(), allocations_);
    }
}

// Creating into a header that is already initialised must fail with -1. The header, its reference
// count and the allocation count are left exactly as they were, so nothing is leaked or
// overwritten.
TEST_F(MemImgTest, CreationRefusesBadRequestsAndInitialisedHeaders) {
    MemImg live;
    ASSERT_EQ(Create(live, 4, 4, 0), 0);
    const MemImg before = live;
    const int count = GetAllocationCount();
    EXPECT_EQ(Create(live, 8, 8, 1), -1);
    EXPECT_TRUE(SameHeader(live, before));
    EXPECT_EQ(live.body->refCount, 1);
    EXPECT_EQ(GetAllocationCount(), count);
    qv::ReleaseMemImg(&live);

    // Each request below must fail with -1, leave initMarker at 0, and allocate nothing.
    const struct {
        const char* what;
        int width, height, pitch, kind;
    } cases[] = {
        {"unknown kind", 4, 4, -1, 4},
        {"negative kind", 4, 4, -1, -1},
        {"zero width", 0, 4, -1, 0},
        {"negative height", 4, -3, -1, 0},
        {"pitch shorter than a row", 10, 4, 16, 0},
        {"block beyond int offsets", 1 << 20, 1 << 20, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemImg image;
        EXPECT_EQ(qv::CreateMemImg(&image, c.width, c.height, c.pitch, 0, c.kind, false, false, true, nullptr), -1);
        EXPECT_FALSE(qv::IsMemImgValid(&image));
        EXPECT_EQ(image.initMarker, 0u);
        EXPECT_EQ(GetAllocationCount(), allocations_);
    }
}

TEST_F(MemImgTest, ExternalPixelsAreBorrowedNotFreed) {
    Bytes memory(64 * 4, 0);
    MemImg image;
    // Width 30 at 2 bytes per pixel fills 60 of the 64-byte pitch. The library uses the caller's
    // memory and marks the body as not owning it.
    ASSERT_EQ(qv::CreateMemImg(&image, 30, 4, 64, 0, 0, false, false, false, memory.data()), 0);
    EXPECT_EQ(image.pixels, memory.data());
    EXPECT_EQ(image.body->pixelsNotOwned, 1);
    // One block above the baseline: the body was allocated, the 256 caller bytes were not.
    EXPECT_EQ(GetAllocationCount(), allocations_ + 1);  // only the body
    ASSERT_EQ(qv::FillMemImg(&image, nullptr, 0xABCD), 0);
    // Offset 3 × 64 + 29 × 2 is the first byte of the last pixel in the last row; it holds 0xCD,
    // the low byte of 0xABCD, on a little-endian host.
    EXPECT_EQ(memory[3 * 64 + 29 * 2], 0xCD);
    EXPECT_EQ(memory[3 * 64 + 60], 0);  // the row's tail beyond the width
    qv::ReleaseMemImg(&image);
}

// Views take a reference to the parent's body instead of copying pixels. The body outlives any
// header that released it, as long as some view still holds it.
TEST_F(MemImgTest, SubImagesShareTheBodyUntilTheLastRelease) {
    MemImg parent, child, grandchild;
    // Kind 1 with the premultiplied block, so the view's premultiplied pointer can be checked as
    // well. Each pixel holds y × 16 + x so reads reveal their coordinates.
    ASSERT_EQ(Create(parent, 10, 8, 1, true, false, true), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) Poke(parent, x, y, uint32_t(y * 16 + x));
    const int withParent = GetAllocationCount();

    ASSERT_EQ(qv::MakeSubMemImg(&child, &parent, 2, 1, 6, 5), 0);
    // The grandchild's origin is (1, 2) inside a child that starts at (2, 1), so it starts at (3,
    // 3) in the parent. At 4 bytes per pixel that is 3 × 4 bytes across and 3 rows down.
    ASSERT_EQ(qv::MakeSubMemImg(&grandchild, &child, 1, 2, 4, 3), 0);
    EXPECT_EQ(GetAllocationCount(), withParent);  // views allocate nothing
    EXPECT_EQ(child.body, parent.body);
    EXPECT_EQ(grandchild.body, parent.body);
    EXPECT_EQ(parent.body->refCount, 3);
    EXPECT_EQ(grandchild.width, 4);
    EXPECT_EQ(grandchild.height, 3);
    EXPECT_EQ(grandchild.pixels, parent.pixels + 3 * 4 + 3 * parent.body->pitch);
    EXPECT_EQ(grandchild.premultiplied, parent.premultiplied + 3 * 4 + 3 * parent.body->pitch);

    // Releasing the parent first is allowed; only the reference count drops, from 3 to 1, and no
    // block is freed.
    qv::ReleaseMemImg(&parent);
    qv::ReleaseMemImg(&child);
    EXPECT_FALSE(qv::IsMemImgValid(&parent));
    ASSERT_TRUE(qv::IsMemImgValid(&grandchild));
    EXPECT_EQ(grandchild.body->refCount, 1);
    EXPECT_EQ(GetAllocationCount(), withParent);
    // Grandchild (0, 0) is parent (3, 3), holding 3 × 16 + 3. Grandchild (3, 2) is parent (6, 5),
    // holding 5 × 16 + 6. The pixels survive the parent's release.
    EXPECT_EQ(qv::GetMemImgPixel(&grandchild, 0, 0), uint32_t(3 * 16 + 3));
    EXPECT_EQ(qv::GetMemImgPixel(&grandchild, 3, 2), uint32_t(5 * 16 + 6));
    qv::ReleaseMemImg(&grandchild);
    // The first release freed the body and cleared the header, so the second finds no init marker
    // and must not free twice.
    qv::ReleaseMemImg(&grandchild);  // an uninitialised header: nothing happens
}

// Each rectangle reaches outside the 10 × 8 source. For example, x 9 + w 2 = 11 > 10 and y 7 + h 2
// = 9 > 8; others have a negative origin or width. Such a request must be refused whole, not
// clipped.
TEST_F(MemImgTest, SubImageOutsideTheSourceLeavesTheDestinationUntouched) {
    MemImg source;
    ASSERT_EQ(Create(source, 10, 8, 0), 0);
    const struct {
        int x, y, w, h;
    } cases[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {9, 0, 2, 1}, {0, 7, 1, 2}, {0, 0, 11, 8}, {2, 2, -1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        MemImg dest;
        // 77 is a sentinel: if the call wrote the header at all, the width would change.
        dest.width = 77;
        EXPECT_EQ(qv::MakeSubMemImg(&dest, &source, c.x, c.y, c.w, c.h), -1);
        EXPECT_EQ(dest.width, 77);
        EXPECT_FALSE(qv::IsMemImgValid(&dest));
    }
    // An initialised destination keeps its own image.
    MemImg other;
    ASSERT_EQ(Create(other, 2, 2, 1), 0);
    // Even a valid rectangle is refused when the destination is already initialised; the source
    // gains no reference, so its count stays 1.
    EXPECT_EQ(qv::MakeSubMemImg(&other, &source, 0, 0, 1, 1), -1);
    EXPECT_EQ(other.width, 2);
    EXPECT_EQ(source.body->refCount, 1);
    qv::ReleaseMemImg(&other);
    qv::ReleaseMemImg(&source);
}

TEST_F(MemImgTest, PixelReadsOutsideTheImageGiveZero) {
    MemImg image;
    ASSERT_EQ(Create(image, 3, 2, 1), 0);
    ASSERT_EQ(qv::FillMemImg(&image, nullptr, 0x12345678), 0);
    EXPECT_EQ(qv::GetMemImgPixel(&image, 2, 1), 0x12345678u);
    // Coordinates just past each edge, or a null image, read as 0 rather than touching memory.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}}) EXPECT_EQ(qv::GetMemImgPixel(&image, x, y), 0u);
    EXPECT_EQ(qv::GetMemImgPixel(nullptr, 0, 0), 0u);
    qv::ReleaseMemImg(&image);
}

// ---------------------------------------------------------------------------
// Fill and copy
// ---------------------------------------------------------------------------

TEST_F(MemImgTest, FillWritesThePixelSizeWithinTheClippedRectangle) {
    // The stored value is the fill value cut to the pixel's size. A 16-bit pixel keeps 0xABCD of
    // 0x1234ABCD, and a palette index keeps 0xFE of 0x1FE; the 16-bit alpha layout keeps all 32
    // bits. Rectangles are left, top, right, bottom with right and bottom exclusive, and are
    // clipped to the image.
    const struct {
        const char* what;
        int kind;
        bool alpha, palette;
        bool whole;
        PixelRect rect;
        uint32_t value, stored;
    } cases[] = {
        {"16-bit, whole image", 0, false, false, true, {}, 0x1234ABCD, 0xABCD},
        {"16-bit alpha stores 32 bits", 0, true, false, false, {1, 1, 4, 3}, 0x00FF1234, 0x00FF1234},
        {"32-bit, negative corner", 1, false, false, false, {-5, -2, 2, 2}, 0x80112233, 0x80112233},
        {"palette, oversized", 1, false, true, false, {3, 2, 100, 100}, 0x1FE, 0xFE},
        {"8-bit channel, wider than the image", 2, false, false, false, {-10, 1, 10, 2}, 0x7F, 0x7F},
        {"16-bit channel, inside", 3, false, false, false, {2, 0, 3, 5}, 0xFFFF, 0xFFFF},
        {"inverted rectangle writes nothing", 1, false, false, false, {4, 3, 1, 1}, 0xFFFFFFFF, 0},
        {"beyond the image writes nothing", 1, false, false, false, {5, 0, 9, 4}, 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemImg image;
        ASSERT_EQ(Create(image, 5, 4, c.kind, c.alpha, c.palette), 0);
        ASSERT_EQ(qv::FillMemImg(&image, c.whole ? nullptr : &c.rect, c.value), 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                const bool inside = c.whole || (x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom);
                EXPECT_EQ(qv::GetMemImgPixel(&image, x, y), inside ? c.stored : 0u) << x << "," << y;
            }
        }
        // Row padding stays as it was.
        const int bytes = qv::GetMemImgBytesPerPixel(&image);
        // Bytes from 5 × bytesPerPixel up to the pitch are row padding. The fill must stop at the
        // width and leave them 0 there.
        for (int y = 0; y < 4; ++y)
            for (int i = 5 * bytes; i < image.body->pitch; ++i) ASSERT_EQ(image.pixels[y * image.body->pitch + i], 0);
        qv::ReleaseMemImg(&image);
    }
}

TEST_F(MemImgTest, FillThroughASubImageStaysInsideTheView) {
    MemImg parent, view;
    ASSERT_EQ(Create(parent, 6, 6, 0), 0);
    ASSERT_EQ(qv::MakeSubMemImg(&view, &parent, 2, 2, 2, 2), 0);
    // The rectangle is taken in the view's coordinates and clipped to the view's 2 × 2, not to the
    // parent's 6 × 6, so only parent pixels (2..3, 2..3) change.
    const PixelRect everything{-100, -100, 100, 100};
    ASSERT_EQ(qv::FillMemImg(&view, &everything, 0x5555), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 2 && y < 4;
            EXPECT_EQ(qv::GetMemImgPixel(&parent, x, y), inside ? 0x5555u : 0u) << x << "," << y;
        }
    qv::ReleaseMemImg(&view);
    qv::ReleaseMemImg(&parent);
}

// Copies a 4 × 5 source into a 7 × 6 destination. The copied area is clipped to the rectangle, the
// source and the destination together. Every destination pixel is then checked against the source
// pixel that maps to it.
TEST_F(MemImgTest, CopyClipsToBothImagesAndKeepsThePixelMapping) {
    const struct {
        const char* what;
        bool whole;
        PixelRect rect;
        int x, y;
    } cases[] = {
        {"whole source inside", true, {}, 1, 1},
        {"part of the source", false, {1, 1, 3, 3}, 0, 4},
        {"rectangle beyond the source", false, {-2, -1, 9, 9}, 0, 0},
        {"negative destination", true, {}, -2, -3},
        {"destination beyond the right and bottom", true, {}, 5, 4},
        {"entirely outside", true, {}, 7, 0},
        {"empty rectangle", false, {2, 2, 2, 4}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemImg source, dest;
        ASSERT_EQ(Create(source, 4, 5, 1), 0);
        ASSERT_EQ(Create(dest, 7, 6, 1), 0);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 4; ++x) Poke(source, x, y, 0xFF000000u | uint32_t(y << 8 | x));
        ASSERT_EQ(qv::CopyMemImg(&dest, &source, c.whole ? nullptr : &c.rect, c.x, c.y), 0);
        // A null rectangle means the whole source, written here as (0, 0)–(4, 5).
        const PixelRect r = c.whole ? PixelRect{0, 0, 4, 5} : c.rect;
        for (int dy = 0; dy < 6; ++dy) {
            for (int dx = 0; dx < 7; ++dx) {
                // Destination (dx, dy) maps to source (dx − x + left, dy − y + top). For example,
                // with rectangle (1, 1)–(3, 3) placed at (0, 4), destination (0, 4) takes source
                // (1, 1); only destination rows 4–5 exist, and both fit.
                const int sx = dx - c.x + r.left, sy = dy - c.y + r.top;
                const bool copied = sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom && sx >= 0 &&
                                    sx < 4 && sy >= 0 && sy < 5;
                EXPECT_EQ(qv::GetMemImgPixel(&dest, dx, dy), copied ? 0xFF000000u | uint32_t(sy << 8 | sx) : 0u)
                    << dx << "," << dy;
            }
        }
        qv::ReleaseMemImg(&source);
        qv::ReleaseMemImg(&dest);
    }
}

// A 2 × 1 palette base image with index 1 and index 2 feeds two palette images, 16-bit and 32-bit
// kind. Copies out of them must look colours up in each image's own palette.
TEST_F(MemImgTest, CopyConvertsBetweenKindsAndReadsPalettesFromTheImage) {
    Base base(Standard(StandardFormat::Palette8), 2, 1);
    // Entry 1 is blue 0x10, green 0x20, red 0x30; entry 2 is white.
    std::memcpy(base.image.color.palette[1], "\x10\x20\x30\x00", 4);  // blue, green, red
    std::memcpy(base.image.color.palette[2], "\xFF\xFF\xFF\x00", 4);
    base.Set(0, 0, 1);
    base.Set(1, 0, 2);
    MemImg palette16, palette32, color16, color32;
    ASSERT_EQ(Create(palette16, 2, 1, 0, false, true), 0);
    ASSERT_EQ(Create(palette32, 2, 1, 1, false, true), 0);
    ASSERT_EQ(Create(color16, 2, 1, 0), 0);
    ASSERT_EQ(Create(color32, 2, 1, 1), 0);
    ASSERT_EQ(qv::SetMemImgFromBaseImage(&base.image, nullptr, &palette16, 0, 0, 2, 1, 0, 0, false), 0);
    ASSERT_EQ(qv::SetMemImgFromBaseImage(&base.image, nullptr, &palette32, 0, 0, 2, 1, 0, 0, false), 0);

    // Palette to colour: the image's own palette, not the empty shared record.
    ASSERT_EQ(qv::CopyMemImg(&color32, &palette32, nullptr, 0, 0), 0);
    EXPECT_EQ(qv::GetMemImgPixel(&color32, 0, 0), 0xFF302010u);  // unused top byte set
    ASSERT_EQ(qv::CopyMemImg(&color16, &palette16, nullptr, 0, 0), 0);
    // Narrowing to 5-6-5 keeps the top bits of each channel: (0x30 >> 3) << 11 | (0x20 >> 2) << 5
    // | 0x10 >> 3 = 0x3000 | 0x100 | 0x2 = 0x3102.
    EXPECT_EQ(qv::GetMemImgPixel(&color16, 0, 0), 0x3102u);
    EXPECT_EQ(qv::GetMemImgPixel(&color16, 1, 0), 0xFFFFu);
    // 32-bit to 16-bit narrows by shifts.
    ASSERT_EQ(qv::CopyMemImg(&color16, &color32, nullptr, 0, 0), 0);
    // The 32-bit 0xFF302010 narrows by the same shifts to the same 0x3102 the palette path gave.
    EXPECT_EQ(qv::GetMemImgPixel(&color16, 0, 0), 0x3102u);
    // Colour to palette matches the nearest entry; palette to palette of the same kind copies indices.
    MemImg target;
    ASSERT_EQ(Create(target, 2, 1, 1, false, true), 0);
    ASSERT_EQ(qv::SetMemImgFromBaseImage(&base.image, nullptr, &target, 0, 0, 2, 1, 0, 0, false), 0);
    // Filling with index 0 first means indices 1 and 2 can only come from the colour match, not
    // from the earlier set.
    ASSERT_EQ(qv::FillMemImg(&target, nullptr, 0), 0);
    ASSERT_EQ(qv::CopyMemImg(&target, &color32, nullptr, 0, 0), 0);
    EXPECT_EQ(qv::GetMemImgPixel(&target, 0, 0), 1u);
    EXPECT_EQ(qv::GetMemImgPixel(&target, 1, 0), 2u);
    // The count is one past the highest index in the base pixels, indices 1 and 2 here, so 3.
    EXPECT_EQ(target.body->paletteCount, 3);
    for (MemImg* image : {&palette16, &palette32, &color16, &color32, &target}) qv::ReleaseMemImg(image);
}

// ---------------------------------------------------------------------------
// Base images
// ---------------------------------------------------------------------------

TEST_F(MemImgTest, PaletteImagesTakeIndicesAndConvertThePalette) {
    // The indices use entries 0, 1, 4 and 5, while entries 1 and 255 hold known colours. The
    // pixels must come through as raw indices while the palette is converted to the image's kind.
    Base base(Standard(StandardFormat::Palette8), 4, 2);
    std::memcpy(base.image.color.palette[1], "\x10\x20\x30\x77", 4);  // blue, green, red, reserved
    std::memcpy(base.image.color.palette[255], "\xFF\xFF\xFF\x00", 4);
    const uint8_t indices[8] = {0, 1, 5, 1, 1, 0, 4, 0};
    for (int i = 0; i < 8; ++i) base.Set(i % 4, i / 4, indices[i]);
    const struct {
        int kind;
        uint32_t entry1, entry255;
    } cases[] = {{1, 0x00302010, 0x00FFFFFF}, {0, 0x3102, 0xFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        MemImg image;
        ASSERT_EQ(Create(image, 4, 2, c.kind, false, true, true), 0);
        ASSERT_EQ(qv::SetMemImgFromBaseImage(&base.image, nullptr, &image, 0, 0, 4, 2, 0, 0, false), 0);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(qv::GetMemImgPixel(&image, i % 4, i / 4), indices[i]);
        EXPECT_EQ(image.body->palette[1], c.entry1);
        EXPECT_EQ(image.body->palette[255], c.entry255);
        // The second palette array must match the first entry for entry after setting.
        EXPECT_EQ(std::memcmp(image.body->palette, image.body->secondPalette, 256 * 4), 0);
        // Six is one past the highest index used, 5, not the 256 entries the palette holds.
        EXPECT_EQ(image.body->paletteCount, 6);
        qv::ReleaseMemImg(&image);
    }
    // Indices need the palette they index: a colour base image is refused.
    Base color(Standard(StandardFormat::XRGB8), 4, 2);
    MemImg image;
    ASSERT_EQ(Create(image, 4, 2, 1, false, true), 0);
    // Setting a palette image from an XRGB8 base fails with -1, since there is no palette to give
    // the indices meaning.
    EXPECT_EQ(qv::SetMemImgFromBaseImage(&color.image, nullptr, &image, 0, 0, 4, 2, 0, 0, false), -1);
    qv::ReleaseMemImg(&image);
}

// One ARGB, one XRGB and one grey base image are set into each target layout, with or without
// image alpha, with an optional separate alpha image and optional colour key. The cases list the
// two stored pixels.
TEST_F(MemImgTest, BaseImagesConvertWithAndWithoutAlpha) {
    Base argb(Standard(StandardFormat::ARGB8), 2, 1);
    argb.Set(0, 0, 0x80FF0000);
    argb.Set(1, 0, 0x0000FF00);
    Base rgb(Standard(StandardFormat::XRGB8), 2, 1);
    rgb.Set(0, 0, 0x00FF0000);
    rgb.Set(1, 0, 0x000000FF);
    Base grey(Standard(StandardFormat::GreyRamp), 2, 1);  // the alpha companion: red channel
    grey.Set(0, 0, 0x40);
    grey.Set(1, 0, 0xFF);
    const struct {
        const char* what;
        const BaseImage* base;
        const BaseImage* alpha;
        int kind;
        bool imageAlpha, useKey;
        uint32_t transparent;
        uint32_t p0, p1;
    } cases[] = {
        {"alpha source into 16-bit alpha: alpha in bits 16-23", &argb.image, nullptr, 0, true, false, 0, 0xFF80F800, 0xFF0007E0},
        {"alpha source into 32-bit alpha", &argb.image, nullptr, 1, true, false, 0, 0x80FF0000, 0x0000FF00},
        {"alpha source into 16-bit: alpha dropped", &argb.image, nullptr, 0, false, false, 0, 0xF800, 0x07E0},
        {"alpha image supplies the alpha", &rgb.image, &grey.image, 1, true, false, 0, 0x40FF0000, 0xFF0000FF},
        {"alpha image ignored without image alpha", &rgb.image, &grey.image, 0, false, false, 0, 0xF800, 0x001F},
        {"no alpha anywhere: opaque", &rgb.image, nullptr, 0, true, false, 0, 0xFFFFF800, 0xFFFF001F},
        {"transparent colour gets alpha 0", &rgb.image, nullptr, 0, true, true, 0xFFFF001F, 0xFFFFF800, 0xFF00001F},
        {"transparent colour without image alpha: same layout, raw copy", &rgb.image, nullptr, 1, false, true, 0xFF0000FF, 0x00FF0000, 0x000000FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemImg image;
        // The last argument is the case's transparent colour, used only where the case asks for
        // the key.
        ASSERT_EQ(Create(image, 2, 1, c.kind, c.imageAlpha, false, true, c.transparent), 0);
        ASSERT_EQ(qv::SetMemImgFromBaseImage(c.base, c.alpha, &image, 0, 0, 2, 1, 0, 0, c.useKey), 0);
        EXPECT_EQ(qv::GetMemImgPixel(&image, 0, 0), c.p0);
        EXPECT_EQ(qv::GetMemImgPixel(&image, 1, 0), c.p1);
        qv::ReleaseMemImg(&image);
    }
}

// Grey and colour base images both feed an 8-bit single-channel image. Copying that channel into
// ARGB spreads its value over every byte.
TEST_F(MemImgTest, SingleChannelImagesReadAndMatchAsGrey) {
    Base grey(Standard(StandardFormat::GreyRamp), 3, 1);
    grey.Set(0, 0, 0x40);
    grey.Set(1, 0, 0xFF);
    Base rgb(Standard(StandardFormat::XRGB8), 1, 1);
    rgb.Set(0, 0, 0x00707070);
    MemImg channel, argb;
    ASSERT_EQ(Create(channel, 3, 1, qv::kMemImgChannel8), 0);
    ASSERT_EQ(Create(argb, 3, 1, 1, true), 0);
    ASSERT_EQ(qv::SetMemImgFromBaseImage(&grey.image, nullptr, &channel, 0, 0, 3, 1, 0, 0, false), 0);
    // A grey XRGB pixel 0x707070 written at x = 2 reads back as 0x70, the channel value its three
    // equal components share.
    ASSERT_EQ(qv::SetMemImgFromBaseImage(&rgb.image, nullptr, &channel, 2, 0, 1, 1, 0, 0, false), 0);
    EXPECT_EQ(qv::GetMemImgPixel(&channel, 0, 0), 0x40u);
    EXPECT_EQ(qv::GetMemImgPixel(&channel, 1, 0), 0xFFu);
    EXPECT_EQ(qv::GetMemImgPixel(&channel, 2, 0), 0x70u);
    // The one channel stands for all four.
    ASSERT_EQ(qv::CopyMemImg(&argb, &channel, nullptr, 0, 0), 0);
    EXPECT_EQ(qv::GetMemImgPixel(&argb, 0, 0), 0x40404040u);
    EXPECT_EQ(qv::GetMemImgPixel(&argb, 1, 0), 0xFFFFFFFFu);
    qv::ReleaseMemImg(&channel);
    qv::ReleaseMemImg(&argb);
}

// XRGB source pixels hold y << 8 | x, and the 5 × 5 target gets image alpha only when the case
// supplies the 2 × 3 all-0xFF alpha image. The written area is limited by the requested size, the
// target and the source, and the smaller alpha image also bounds it.
TEST_F(MemImgTest, SettingFromABaseImageIsClipped) {
    Base base(Standard(StandardFormat::XRGB8), 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) base.Set(x, y, uint32_t(y << 8 | x));
    Base smallAlpha(Standard(StandardFormat::GreyRamp), 2, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) smallAlpha.Set(x, y, 0xFF);
    const struct {
        const char* what;
        const BaseImage* alpha;
        int x, y, w, h, sx, sy;
    } cases[] = {
        {"inside", nullptr, 1, 1, 2, 2, 1, 0},
        {"negative destination", nullptr, -1, -2, 4, 4, 0, 0},
        {"negative source", nullptr, 0, 0, 4, 4, -1, -1},
        {"oversized", nullptr, 2, 3, 100, 100, 0, 0},
        {"huge sizes", nullptr, 1, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0},
        {"bounded by a smaller alpha image", &smallAlpha.image, 0, 0, 4, 4, 0, 0},
        {"outside", nullptr, 5, 0, 4, 4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemImg image;
        ASSERT_EQ(Create(image, 5, 5, 1, c.alpha != nullptr), 0);
        ASSERT_EQ(qv::SetMemImgFromBaseImage(&base.image, c.alpha, &image, c.x, c.y, c.w, c.h, c.sx, c.sy, false), 0);
        // The bounds follow the smaller of the two images: 2 × 3 whenever the alpha image is
        // given, else the 4 × 4 base.
        const int sourceW = c.alpha ? 2 : 4, sourceH = c.alpha ? 3 : 4;
        for (int dy = 0; dy < 5; ++dy) {
            for (int dx = 0; dx < 5; ++dx) {
                // Target (dx, dy) reads source (dx − x + sx, dy − y + sy). For example, the
                // negative destination (-1, -2) maps target (0, 0) to source (1, 2).
                const int sx = dx - c.x + c.sx, sy = dy - c.y + c.sy;
                // Widening to int64_t keeps the comparison against the 0x7FFFFFFF sizes in the
                // huge case exact.
                const bool written = dx - c.x < int64_t(c.w) && dy - c.y < int64_t(c.h) && dx >= c.x && dy >= c.y &&
                                     sx >= 0 && sy >= 0 && sx < sourceW && sy < sourceH;
                // The alpha image makes every written pixel opaque; without it the bytes are copied.
                const uint32_t opaque = c.alpha ? 0xFF000000u : 0u;
                const uint32_t expected = written ? opaque | uint32_t(sy << 8 | sx) : 0u;
                EXPECT_EQ(qv::GetMemImgPixel(&image, dx, dy), expected) << dx << "," << dy;
            }
        }
        qv::ReleaseMemImg(&image);
    }
}

// ---------------------------------------------------------------------------
// Run table and premultiplied block
// ---------------------------------------------------------------------------

TEST_F(MemImgTest, RunTablesSplitRowsIntoClassedRunsOfAtMost64) {
    // Each expected byte is one run. The top two bits are its class and the low six bits hold the
    // length minus one, and 0xC0 ends each row. For example, 130 transparent pixels give 0x3F,
    // 0x3F, 0x01: 64 + 64 + 2. Class 0 is transparent, 0x40 opaque, and 0x80 partly transparent,
    // as the alpha cases show.
    const struct {
        const char* what;
        int kind;
        bool alpha, palette;
        uint32_t transparent;
        std::vector<std::vector<uint32_t>> rows;
        Bytes expected;
    } cases[] = {
        {"130 transparent pixels", 0, false, false, 0xF81F, {std::vector<uint32_t>(130, 0xF81F)}, {0x3F, 0x3F, 0x01, 0xC0}},
        {"16-bit compares 16 bits", 0, false, false, 0xFFFF, {{0xFFFF, 0xFFFF, 0xF7FF, 0xFFFF}}, {0x01, 0x40, 0x00, 0xC0}},
        {"32-bit compares 32 bits", 1, false, false, 0xFF000000, {{0xFF000000, 0x00000000, 0xFF000000}}, {0x00, 0x40, 0x00, 0xC0}},
        {"palette compares indices", 1, false, true, 3, {{3, 3, 5}, {5, 3, 3}}, {0x01, 0x40, 0xC0, 0x40, 0x01, 0xC0}},
        // A store made from a palette picture has the key 0xFFFF: no index, so
        // index 255 (white in a grey picture) stays opaque.
        {"a key wider than an index matches none", 0, false, true, 0xFFFF, {{255, 0, 255}}, {0x42, 0xC0}},
        {"a key wider than 16 bits matches none", 0, false, false, 0x1FFFF, {{0xFFFF, 0, 0xFFFF}}, {0x42, 0xC0}},
        {"a key wider than 16 bits is not cut to its low bits", 0, false, false, 0xFFFF0000, {{0, 0, 1, 0}}, {0x43, 0xC0}},
        {"32-bit alpha classes", 1, true, false, 0,
         {{0x00FFFFFF, 0x00000000, 0xFF000000, 0x80000000, 0x01000000, 0xFE000000, 0xFF123456}, std::vector<uint32_t>(7, 0xFF000000)},
         {0x01, 0x40, 0x82, 0x40, 0xC0, 0x46, 0xC0}},
        {"16-bit alpha classes in bits 16-23", 0, true, false, 0, {{0xFF00FFFF, 0x00FF0000, 0x00800000, 0xFF01FFFF}}, {0x00, 0x40, 0x81, 0xC0}},
        {"opaque run longer than 64", 1, true, false, 0, {std::vector<uint32_t>(65, 0xFF000000)}, {0x7F, 0x40, 0xC0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int width = int(c.rows[0].size()), height = int(c.rows.size());
        MemImg image;
        ASSERT_EQ(Create(image, width, height, c.kind, c.alpha, c.palette, true, c.transparent), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Poke(image, x, y, c.rows[y][x]);
        // Poke bypassed the library, so the refresh is what builds the table from the current
        // pixels.
        ASSERT_EQ(qv::RefreshMemImgAccelerators(&image), 0);
        EXPECT_EQ(image.body->runTableValid, 1);
        EXPECT_EQ(RunTable(image), c.expected);
        qv::ReleaseMemImg(&image);
    }
}

// Each colour field is multiplied by alpha and shifted right 8. For example, 0x80FF8040 has alpha
// 128, giving 0xFF × 128 >> 8 = 0x7F, then 0x40 and 0x20. Full alpha 255 turns 0xFF into 0xFE, and
// alpha 0 clears the whole pixel.
TEST_F(MemImgTest, PremultipliedBlockScalesEachFieldByAlpha) {
    const struct {
        int kind;
        uint32_t pixel, expected;
    } cases[] = {
        {1, 0x80FF8040, 0x807F4020},
        {1, 0xFFFFFFFF, 0xFFFEFEFE},
        {1, 0x00FFFFFF, 0x00000000},
        {0, 0xFF80FFFF, 0xFF800000u | 15 << 11 | 31 << 5 | 15},
        {0, 0x00FF0821, 0x00FF0000},  // each field 1: 1 × 255 >> 8 = 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
        MemImg image;
        ASSERT_EQ(Create(image, 1, 1, c.kind, true, false, true), 0);
        Poke(image, 0, 0, c.pixel);
        ASSERT_EQ(qv::RefreshMemImgAccelerators(&image), 0);
        EXPECT_EQ(image.body->premultipliedValid, 1);
        uint32_t premultiplied;
        std::memcpy(&premultiplied, image.premultiplied, 4);
        EXPECT_EQ(premultiplied, c.expected);
        EXPECT_EQ(qv::GetMemImgPixel(&image, 0, 0), c.pixel);  // the pixels themselves stay
        qv::ReleaseMemImg(&image);
    }
}

// Setting the whole 130 × 2 image from an ARGB base builds both accelerators at once. Every other
// write listed must mark both invalid, and a refresh must rebuild them.
TEST_F(MemImgTest, WholeWritesBuildTheRunTableAndEveryOtherWriteInvalidatesIt) {
    // Row 0 stays 0, which is alpha 0 and so transparent. Row 1 is opaque blue, so the table is
    // two 64-runs and a 2-run per row.
    Base base(Standard(StandardFormat::ARGB8), 130, 2);
    for (int x = 0; x < 130; ++x) base.Set(x, 1, 0xFF0000FF);
    const std::function<int(MemImg&)> writes[] = {
        [](MemImg& m) { return qv::FillMemImg(&m, nullptr, 0); },
        [](MemImg& m) {
            const PixelRect one{0, 0, 1, 1};
            return qv::FillMemImg(&m, &one, 0);
        },
        [](MemImg& m) {
            MemImg other;
            Create(other, 2, 2, 1);
            const int result = qv::CopyMemImg(&m, &other, nullptr, 3, 0);
            qv::ReleaseMemImg(&other);
            return result;
        },
        [&](MemImg& m) { return qv::SetMemImgFromBaseImage(&base.image, nullptr, &m, 0, 0, 129, 2, 0, 0, false); },
        [&](MemImg& m) { return qv::SetMemImgFromBaseImage(&base.image, nullptr, &m, 1, 0, 130, 2, 0, 0, false); },
        [](MemImg& m) {
            MemImg view;
            qv::MakeSubMemImg(&view, &m, 1, 1, 2, 1);
            const int result = qv::FillMemImg(&view, nullptr, 0);
            qv::ReleaseMemImg(&view);
            return result;
        },
        [](MemImg& m) {
            // MemImgPixelsChanged is the explicit way to mark the accelerators invalid after
            // writing memory directly.
            qv::MemImgPixelsChanged(&m);
            return 0;
        },
    };
    int index = 0;
    for (const auto& write : writes) {
        SCOPED_TRACE(index++);
        MemImg image;
        ASSERT_EQ(Create(image, 130, 2, 1, true, false, true), 0);
        ASSERT_EQ(qv::SetMemImgFromBaseImage(&base.image, nullptr, &image, 0, 0, 130, 2, 0, 0, false), 0);
        ASSERT_EQ(image.body->runTableValid, 1);
        ASSERT_EQ(image.body->premultipliedValid, 1);
        // The first row is 0x3F, 0x3F, 0x01 transparent (64 + 64 + 2) and the second is 0x7F,
        // 0x7F, 0x41 opaque; each ends with 0xC0.
        EXPECT_EQ(RunTable(image), (Bytes{0x3F, 0x3F, 0x01, 0xC0, 0x7F, 0x7F, 0x41, 0xC0}));
        ASSERT_EQ(write(image), 0);
        EXPECT_EQ(image.body->runTableValid, 0);
        EXPECT_EQ(image.body->premultipliedValid, 0);
        ASSERT_EQ(qv::RefreshMemImgAccelerators(&image), 0);
        EXPECT_EQ(image.body->runTableValid, 1);
        EXPECT_EQ(image.body->premultipliedValid, 1);
        qv::ReleaseMemImg(&image);
    }
}

// ---------------------------------------------------------------------------
// Screen images
// ---------------------------------------------------------------------------

TEST_F(MemImgTest, ScreenAndDepthImagesFollowTheScreenDepth) {
    // A kind of -1 follows the screen's depth: 16 and 8 bits give kind 0 and 32 gives kind 1,
    // while an explicit kind 0 wins over a 32-bit screen. Screen images never carry alpha,
    // palette, key or run table.
    const struct {
        int screenBits, kind, gotKind, bytes;
    } cases[] = {{16, -1, 0, 2}, {32, -1, 1, 4}, {8, -1, 0, 2}, {32, 0, 0, 2}};  // an 8-bit request draws 16
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenBits);
        ASSERT_EQ(SetScreenMode(-1, -1, c.screenBits, -1), 0);
        MemImg screen;
        // The header starts with a non-marker value, so MakeScreenMemImg must not treat it as a
        // live image to release.
        screen.initMarker = 0xDEADBEEF;  // whatever the record held before
        ASSERT_EQ(qv::MakeScreenMemImg(&screen, 64, 48, c.kind), 0);
        EXPECT_EQ(screen.body->kind, c.gotKind);
        EXPECT_EQ(qv::GetMemImgBytesPerPixel(&screen), c.bytes);
        EXPECT_EQ(screen.body->useAlpha, 0);
        EXPECT_EQ(screen.body->usePalette, 0);
        EXPECT_EQ(screen.body->transparentColor, 0u);
        EXPECT_EQ(screen.body->runTable, nullptr);
        // Making it again replaces the image without leaking the first.
        const int count = GetAllocationCount();
        ASSERT_EQ(qv::MakeScreenMemImg(&screen, 32, 24, c.kind), 0);
        // Remaking into a live screen image releases the old body, so the allocation count does
        // not grow.
        EXPECT_EQ(GetAllocationCount(), count);
        EXPECT_EQ(screen.width, 32);
        qv::ReleaseMemImg(&screen);
    }
    MemImg depth;
    ASSERT_EQ(qv::MakeDepthMemImg(&depth, 64, 48), 0);
    EXPECT_EQ(depth.body->kind, qv::kMemImgChannel16);
    EXPECT_EQ(qv::GetMemImgBytesPerPixel(&depth), 2);
    // A zero width is refused, and the earlier depth image is released, not kept, which leaves the
    // header invalid with no block behind.
    EXPECT_EQ(qv::MakeDepthMemImg(&depth, 0, 48), -1);
    EXPECT_FALSE(qv::IsMemImgValid(&depth));
}

// Only RGB565 and XRGB8 match a kind, 0 and 1; every other standard format gives -1.
TEST_F(MemImgTest, OnlyTheEnginesOwnLayoutsCanBeWrapped) {
    const struct {
        StandardFormat format;
        int kind;
    } cases[] = {
        {StandardFormat::RGB565, 0}, {StandardFormat::XRGB8, 1},     {StandardFormat::RGB555, -1},
        {StandardFormat::ARGB8, -1}, {StandardFormat::FullColor, -1}, {StandardFormat::Palette8, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::MemImgKindOfFormat(Standard(c.format)), c.kind) << int(c.format);
}

}  // namespace
