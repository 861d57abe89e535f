// Surface data, pixel locks and the restore after a device loss. Here every
// store is a software image: the engine renders in software.
#include "graphics/surface_data.h"

#include "QvLib.h"
#include "core/log.h"
#include "graphics/handle_tables.h"
#include "graphics/graph_handles.h"
#include "graphics/graph_loading.h"
#include "graphics/draw_calls.h"
#include "render/display.h"
#include "core/test_reset.h"

namespace qv {

struct SurfaceDataRecord {
    HandleHeader header;
    GraphFormatFlags flags;
    bool memoryImage;
    int formatIndex;
    bool zBuffer;
    MemImg image;
    uint32_t transparentColor;  // 0x00RRGGBB
    uint16_t width, height;
    int refCount;
    int lockCount;
    void* lockPixels;  // the store's top-left corner while it is locked
    int lockPitch;
};

namespace {

GraphRestoreCallback g_restoreCallback = nullptr;  // null: reload from files

// Texture indexes 0-8; 9 a plain surface; 10-13 software images.
int FormatIndex(const GraphFormatFlags& f, bool memoryImage) {
    const bool wide = f.bitDepth == 32;
    if (memoryImage) return 13 - (f.alphaChannel ? 0 : 1) - (wide ? 0 : 2);
    if (!f.texture) return 9;
    if (f.drawValid && (f.alphaChannel || f.alphaTest)) return 8;
    if (f.drawValid) return wide ? 7 : 6;
    if (f.alphaChannel) return wide ? 3 : 2;
    if (f.alphaTest) return wide ? 5 : 4;
    return wide ? 1 : 0;
}

// The flags a store keeps, by the rules for textures and plain stores.
GraphFormatFlags StoreFlags(GraphFormatFlags f) {
    if (f.texture) {
        f.systemMemory = 0;
        if (f.drawValid || f.alphaChannel) f.alphaTest = 0;
    } else {
        if (f.alphaChannel || f.forcedAlpha) f.systemMemory = 1;
        f.drawValid = 1;
        f.alphaTest = 0;
    }
    return f;
}

void Destroy(int surfaceData, SurfaceDataRecord* record) {
    ReleaseMemImg(&record->image);
    g_surfaceDataHandles.Free(surfaceData);
}

}  // namespace

int CreateSurfaceData(int refCount, int width, int height, uint32_t transparentColor, const GraphFormatFlags& flags) {
    SurfaceDataRecord* record = nullptr;
    const int handle = g_surfaceDataHandles.Alloc(&record);
    if (handle == -1) return -1;
    record->flags = StoreFlags(flags);
    record->memoryImage = true;
    record->formatIndex = FormatIndex(record->flags, record->memoryImage);
    record->transparentColor = transparentColor;
    record->width = uint16_t(width);
    record->height = uint16_t(height);
    record->refCount = refCount;

    const GraphFormatFlags& f = record->flags;
    const int kind = f.forcedAlpha ? kMemImgChannel8 : f.bitDepth == 32 ? kMemImgColor32 : kMemImgColor16;
    const bool alpha = f.alphaChannel && !f.forcedAlpha;
    const ColorData* format = GetMemImgColorData(kind, alpha, f.paletteSource);
    const uint32_t key = f.paletteSource ? 0xFFFF
                                       : PackColor(*format, (transparentColor >> 16) & 0xFF,
                                                   (transparentColor >> 8) & 0xFF, transparentColor & 0xFF, 0);
    // A store made from a palette picture keeps its indices; its key 0xFFFF
    // is no index, so none of its pixels is transparent by colour.
    if (CreateMemImg(&record->image, width, height, -1, key, kind, f.paletteSource, alpha, true, nullptr) != 0) {
        AddLogText("メモリイメージの作成に失敗しました\n");
        g_surfaceDataHandles.Free(handle);
        return -1;
    }
    return handle;
}

int AddSurfaceDataRef(int surfaceData) {
    SurfaceDataRecord* record = g_surfaceDataHandles.Get(surfaceData);
    if (!record) return -1;
    return ++record->refCount;
}

int ReleaseSurfaceDataRef(int surfaceData) {
    SurfaceDataRecord* record = g_surfaceDataHandles.Get(surfaceData);
    if (!record) return -1;
    const int count = --record->refCount;
    if (count <= 0) Destroy(surfaceData, record);
    return count;
}

// A software image keeps its key as a raw pixel value, set when it was made.
int SetSurfaceDataColorKey(int surfaceData) { return g_surfaceDataHandles.Get(surfaceData) ? 0 : -1; }

MemImg* SurfaceDataImage(int surfaceData) {
    SurfaceDataRecord* record = g_surfaceDataHandles.Get(surfaceData);
    return record ? &record->image : nullptr;
}

int SurfaceDataFormatIndex(int surfaceData) {
    const SurfaceDataRecord* record = g_surfaceDataHandles.Get(surfaceData);
    return record ? record->formatIndex : -1;
}

int LockSurfaceData(int surfaceData, int* pitch, void** pixels, bool, const PixelRect* rect,
                    const ColorData** format) {
    SurfaceDataRecord* record = g_surfaceDataHandles.Get(surfaceData);
    if (!record) return -1;
    MemImg& image = record->image;
    if (record->lockCount == 0) {
        record->lockPitch = image.body->pitch;
        record->lockPixels = image.pixels;
    }
    // Cells of a divided picture share the store: whichever cell asks, while
    // the store is held or not, gets its own corner of the mapped pixels.
    int x = rect ? rect->left : 0, y = rect ? rect->top : 0;
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) x = y = 0;
    if (pitch) *pitch = record->lockPitch;
    if (pixels) {
        *pixels = static_cast<uint8_t*>(record->lockPixels) + size_t(y) * record->lockPitch +
                  size_t(x) * GetMemImgBytesPerPixel(&image);
    }
    if (format) *format = image.body->colorData;
    return record->lockCount++ == 0 ? 0 : -2;
}

int UnlockSurfaceData(int surfaceData) {
    SurfaceDataRecord* record = g_surfaceDataHandles.Get(surfaceData);
    if (!record || record->lockCount == 0) return -1;
    // Whoever held the lock may have written: the accelerators are stale.
    if (--record->lockCount == 0) MemImgPixelsChanged(&record->image);
    return 0;
}

void DestroyAllSurfaceData() {
    for (int slot = 0; slot < g_surfaceDataHandles.Watermark(); ++slot) {
        const int handle = g_surfaceDataHandles.HandleAt(slot);
        if (SurfaceDataRecord* record = g_surfaceDataHandles.Get(handle)) Destroy(handle, record);
    }
}

void RestoreGraphics() {
    const int live = MarkAllGraphsForRestore();
    if (g_restoreCallback) g_restoreCallback(live);
    else ReloadGraphsFromFiles();
}

void ResetSurfaceDataForTests() { g_restoreCallback = nullptr; }
const TestReset kTestReset{ResetSurfaceDataForTests};

}  // namespace qv

int SetGraphRestoreCallback(GraphRestoreCallback callback) {
    qv::g_restoreCallback = callback;
    return 0;
}

namespace {
bool IsScreen(int graph) { return graph == qv::kFrontScreen || graph == qv::kWorkScreen || graph == qv::kBackBuffer; }
}  // namespace

int LockGraph(int graph, int* pitch, void** pixels, const ColorData** format) {
    if (IsScreen(graph)) return qv::LockScreen(graph, pitch, pixels, format);
    const int store = qv::GraphSurfaceData(graph);
    if (store == -1) return -1;
    int x = 0, y = 0;
    qv::GraphStorePosition(graph, &x, &y);
    const qv::PixelRect rect{x, y, x + 1, y + 1};
    return qv::LockSurfaceData(store, pitch, pixels, false, &rect, format);
}

int UnlockGraph(int graph) {
    if (IsScreen(graph)) return qv::UnlockScreen(graph);
    const int store = qv::GraphSurfaceData(graph);
    return store == -1 ? -1 : qv::UnlockSurfaceData(store);
}
