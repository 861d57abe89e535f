// Masks: 8-bit pictures under handles of kind Mask, the screen-sized mask
// buffer they are combined into, and the guard that limits drawing to the
// pixels the buffer allows. While masking is on, each draw call keeps the
// target's pixels of its rectangle first and, once it has drawn, puts back
// those whose mask byte blocks drawing. Drawing itself goes to the target as
// ever, so no colour is set aside to stand for "blocked": every drawn colour,
// black included, shows wherever the mask allows it.
#include "graphics/masks.h"

#include <cstdint>
#include <cstring>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/memory.h"
#include "core/test_reset.h"
#include "graphics/base_image.h"
#include "graphics/draw_calls.h"
#include "graphics/handle_tables.h"
#include "graphics/image_loading.h"
#include "render/blit.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/mem_image.h"

namespace qv {

// A mask's record: the handle header, then its bytes (zeroed at creation,
// rows padded to 4 bytes).
struct MaskRecord {
    HandleHeader header;
    MaskBits bits;
};

bool g_maskDrawing = false;

namespace {
constexpr char kModule[] = "QvMask";

struct MaskScreen {
    MaskBits buffer;              // the screen's size, rows padded to 4 bytes
    uint8_t* keep = nullptr;      // a draw call's rectangle of target pixels, up to 4 bytes each
    uint32_t generation = 0;      // the screen build the buffer was made for
    bool created = false;
    bool inUse = false;
    bool reverse = false;
    bool hasKept = false;
    PixelRect kept{};
};

MaskScreen g_screen;

MaskRecord* Mask(int handle) { return g_maskHandles.Get(handle); }

int RoundUp4(int width) { return (width + 3) & ~3; }

void UpdateMaskDrawing() { g_maskDrawing = g_screen.created && g_screen.inUse; }

void FreeScreenBuffers() {
    FreeMemory(g_screen.buffer.data);
    FreeMemory(g_screen.keep);
    g_screen.buffer = MaskBits{};
    g_screen.keep = nullptr;
    g_screen.hasKept = false;
}

// The buffer and the kept-pixel store at the screen's size, zeroed. Failing
// to make the store is fatal, as failing to make any drawing surface is.
bool MakeScreenBuffers() {
    FreeScreenBuffers();
    const int width = ScreenWidth(), height = ScreenHeight();
    const int pitch = RoundUp4(width);
    void* buffer = QV_ALLOC_ZEROED(size_t(pitch) * height);
    if (!buffer) return false;
    void* keep = QV_ALLOC(size_t(width) * height * 4);
    if (!keep) {
        FreeMemory(buffer);
        Fatal("マスク用 MEMIMG の作成に失敗しました");
        return false;
    }
    g_screen.buffer = MaskBits{static_cast<uint8_t*>(buffer), width, height, pitch};
    g_screen.keep = static_cast<uint8_t*>(keep);
    g_screen.generation = ScreenGeneration();
    return true;
}

// The mask screen exists and matches the screen: after a mode change it is
// made again, empty, and keeps its flags.
bool MaskScreenReady() {
    if (!g_screen.created) return false;
    if (g_screen.buffer.data && g_screen.generation == ScreenGeneration()) return true;
    if (MakeScreenBuffers()) return true;
    g_screen.created = false;
    UpdateMaskDrawing();
    return false;
}

// The draw area as a clip for the mask buffer.
const PixelRect& MaskClip() { return Draw().area; }

// A new mask of the size, its bytes zeroed; -1 for a size of 0 or less or
// beyond what one picture may take.
int NewMask(int width, int height, MaskRecord** out) {
    const ImageLimits& limits = GetImageLimits();
    if (width <= 0 || height <= 0 || width > limits.maxSide || height > limits.maxSide) return -1;
    const int pitch = RoundUp4(width);
    if (uint64_t(pitch) * uint64_t(height) > limits.maxBytes) return -1;
    MaskRecord* record = nullptr;
    const int handle = g_maskHandles.Alloc(&record);
    if (handle < 0) return -1;
    void* data = QV_ALLOC_ZEROED(size_t(pitch) * height);
    if (!data) {
        g_maskHandles.Free(handle);
        return -1;
    }
    record->bits = MaskBits{static_cast<uint8_t*>(data), width, height, pitch};
    if (out) *out = record;
    return handle;
}

void DiscardMask(int handle) {
    if (MaskRecord* record = Mask(handle)) FreeMemory(record->bits.data);
    g_maskHandles.Free(handle);
}

// A mask from the cell (x, y, width, height) of a 24-bit picture: the first
// byte of every pixel.
int MaskFromPicture(const BaseImage& picture, int x, int y, int width, int height) {
    MaskRecord* record = nullptr;
    const int handle = NewMask(width, height, &record);
    if (handle < 0) return -1;
    for (int row = 0; row < height; ++row) {
        const unsigned char* source = PixelAt(picture, x, y + row);
        uint8_t* dest = record->bits.data + size_t(row) * record->bits.pitch;
        for (int column = 0; column < width; ++column) dest[column] = source[size_t(column) * 3];
    }
    return handle;
}

// The file's picture converted to 24 bits; false when it cannot be read.
bool LoadPicture24(const char* fileName, BaseImage* picture) {
    BaseImage decoded{};
    if (!fileName || LoadGraphImageFromFile(fileName, &decoded, nullptr, false) < 0) return false;
    picture->color = GetStandardColorData(StandardFormat::FullColor);
    bool made = AllocateBaseImage(*picture, decoded.width, decoded.height);
    if (made) {
        made = ConvertPixels(picture->pixels, int(picture->pitch), picture->color, decoded.pixels,
                             int(decoded.pitch), decoded.color, nullptr, 0, nullptr, 0, 0,
                             PixelRect{0, 0, decoded.width, decoded.height}, ConvertOptions{}) == 0;
        if (!made) ReleaseBaseImage(*picture);
    }
    ReleaseBaseImage(decoded);
    return made;
}

void ResetMasksForTests() {
    g_screen = MaskScreen{};
    g_maskDrawing = false;
}
const TestReset kTestReset{ResetMasksForTests};

}  // namespace

void MaskBeforeDraw(const PixelRect& reach) {
    g_screen.hasKept = false;
    if (!MaskScreenReady()) return;
    MemImg target;
    if (!MakeTargetView(&target)) return;
    PixelRect r = reach;
    if (ClipRect(&r, Draw().area) && ClipRect(&r, PixelRect{0, 0, g_screen.buffer.width, g_screen.buffer.height}) &&
        ClipRect(&r, PixelRect{0, 0, target.width, target.height})) {
        KeepPixels(&target, r, g_screen.keep);
        g_screen.kept = r;
        g_screen.hasKept = true;
    }
    ReleaseMemImg(&target);
}

void MaskAfterDraw() {
    if (!g_screen.hasKept) return;
    g_screen.hasKept = false;
    MemImg target;
    if (!MakeTargetView(&target)) return;
    RestoreBlockedPixels(&target, g_screen.kept, g_screen.keep, g_screen.buffer, g_screen.reverse);
    ReleaseMemImg(&target);
}

bool GetMaskScreenBits(MaskBits* bits) {
    if (!MaskScreenReady()) return false;
    *bits = g_screen.buffer;
    return true;
}

void StartMasks() {
    g_maskHandles.Reset();
    const bool reverse = g_screen.reverse;
    g_screen = MaskScreen{};
    g_screen.reverse = reverse;
    UpdateMaskDrawing();
}

void EndMasks() {
    for (int slot = 0; slot < g_maskHandles.Watermark(); ++slot) {
        const int handle = g_maskHandles.HandleAt(slot);
        if (handle >= 0) DiscardMask(handle);
    }
    DeleteMaskScreen();
}

}  // namespace qv

using qv::g_screen;
using qv::MaskBits;
using qv::PixelRect;

int CreateMaskScreen() {
    if (!qv::Engine().graphicsStarted || !qv::ScreenExists()) return -1;
    if (!g_screen.buffer.data && !qv::MakeScreenBuffers()) return -1;
    g_screen.created = true;
    qv::UpdateMaskDrawing();
    return 0;
}

int DeleteMaskScreen() {
    qv::FreeScreenBuffers();
    g_screen.created = false;
    g_screen.inUse = false;
    qv::UpdateMaskDrawing();
    return 0;
}

int SetUseMaskScreenFlag(int flag) {
    g_screen.inUse = flag != 0;
    qv::UpdateMaskDrawing();
    return 0;
}

int GetUseMaskScreenFlag() { return g_screen.inUse ? 1 : 0; }

int SetMaskReverseEffectFlag(int flag) {
    g_screen.reverse = flag != 0;
    return 0;
}

int FillMaskScreen(int flag) {
    if (!qv::MaskScreenReady()) return 0;
    const MaskBits& b = g_screen.buffer;
    std::memset(b.data, flag ? 0xFF : 0, size_t(b.pitch) * b.height);
    return 0;
}

int MakeMask(int width, int height) { return qv::NewMask(width, height, nullptr); }

int DeleteMask(int mask) {
    if (!qv::Mask(mask)) return -1;
    qv::DiscardMask(mask);
    return 0;
}

int LoadMask(const char* fileName) {
    BaseImage picture{};
    if (!qv::LoadPicture24(fileName, &picture)) return -1;
    const int mask = qv::MaskFromPicture(picture, 0, 0, picture.width, picture.height);
    qv::ReleaseBaseImage(picture);
    return mask;
}

int LoadDivMask(const char* fileName, int count, int across, int down, int cellWidth, int cellHeight, int* masks) {
    if (count <= 0 || across <= 0 || down <= 0 || cellWidth <= 0 || cellHeight <= 0 || !masks) return -1;
    if (int64_t(count) > int64_t(across) * down) return -1;
    BaseImage picture{};
    if (!qv::LoadPicture24(fileName, &picture)) return -1;
    int made = 0;
    for (; made < count; ++made) {
        const int64_t x = int64_t(made % across) * cellWidth, y = int64_t(made / across) * cellHeight;
        if (x + cellWidth > picture.width || y + cellHeight > picture.height) break;
        masks[made] = qv::MaskFromPicture(picture, int(x), int(y), cellWidth, cellHeight);
        if (masks[made] < 0) break;
    }
    qv::ReleaseBaseImage(picture);
    if (made == count) return 0;
    for (int i = 0; i < made; ++i) {
        qv::DiscardMask(masks[i]);
        masks[i] = -1;
    }
    return -1;
}

int GetMaskSize(int* width, int* height, int mask) {
    const qv::MaskRecord* record = qv::Mask(mask);
    if (!record) return -1;
    if (width) *width = record->bits.width;
    if (height) *height = record->bits.height;
    return 0;
}

int SetMaskData(int width, int height, const void* data, int mask) {
    qv::MaskRecord* record = qv::Mask(mask);
    if (!record || !data || width != record->bits.width || height != record->bits.height) return -1;
    const auto* source = static_cast<const uint8_t*>(data);
    for (int row = 0; row < height; ++row) {
        std::memcpy(record->bits.data + size_t(row) * record->bits.pitch, source + size_t(row) * width, size_t(width));
    }
    return 0;
}

int GetMaskData(int x1, int y1, int x2, int y2, int mask) {
    qv::MaskRecord* record = qv::Mask(mask);
    if (!record) return -1;
    MaskBits screen;
    if (!qv::GetMaskScreenBits(&screen)) return 0;
    PixelRect r{x1, y1, x2, y2};
    if (!qv::ClipRect(&r, PixelRect{0, 0, screen.width, screen.height})) return -1;
    if (r.right - r.left != record->bits.width || r.bottom - r.top != record->bits.height) return -1;
    for (int row = r.top; row < r.bottom; ++row) {
        std::memcpy(record->bits.data + size_t(row - r.top) * record->bits.pitch,
                    screen.data + size_t(row) * screen.pitch + r.left, size_t(record->bits.width));
    }
    return 0;
}

int DrawMask(int x, int y, int mask, int type) {
    const qv::MaskRecord* record = qv::Mask(mask);
    if (!record || type < qv::kMaskAnd || type > qv::kMaskCopy) return -1;
    MaskBits screen;
    if (!qv::GetMaskScreenBits(&screen)) return 0;
    qv::CombineMask(screen, record->bits, x, y, qv::MaskClip(), type);
    return 0;
}

int DrawFillMask(int x1, int y1, int x2, int y2, int mask) {
    const qv::MaskRecord* record = qv::Mask(mask);
    if (!record) return -1;
    MaskBits screen;
    if (!qv::GetMaskScreenBits(&screen)) return 0;
    qv::FillMaskTiled(screen, record->bits, PixelRect{x1, y1, x2, y2}, qv::MaskClip());
    return 0;
}

// The caller's bytes serve as the pattern as they stand: no mask is needed
// to hold them for the length of the call.
int DrawFillMaskFromData(int x1, int y1, int x2, int y2, int width, int height, const void* data) {
    if (width <= 0 || height <= 0 || !data) return -1;
    MaskBits screen;
    if (!qv::GetMaskScreenBits(&screen)) return 0;
    const MaskBits pattern{static_cast<uint8_t*>(const_cast<void*>(data)), width, height, width};
    qv::FillMaskTiled(screen, pattern, PixelRect{x1, y1, x2, y2}, qv::MaskClip());
    return 0;
}

int DrawMaskToDirectData(int x, int y, int width, int height, const void* data, int type) {
    if (width <= 0 || height <= 0 || !data || (type != 0 && type != qv::kMaskCopy)) return -1;
    MaskBits screen;
    if (!qv::GetMaskScreenBits(&screen)) return 0;
    const MaskBits bytes{static_cast<uint8_t*>(const_cast<void*>(data)), width, height, width};
    qv::PutMaskBytes(screen, bytes, x, y, qv::MaskClip(), type == 0);
    return 0;
}
