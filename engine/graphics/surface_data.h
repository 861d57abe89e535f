// Surface data: the reference-counted pixel stores behind graphics (cells of
// a divided picture and sub-graphics share one), their colour keys, counted
// locks for direct pixel access, and the restore after a device loss.
#pragma once

#include <cstdint>

#include "graphics/color.h"
#include "render/mem_image.h"

namespace qv {

// The nine format flags a graphic hands to its pixel store.
struct GraphFormatFlags {
    uint8_t texture;
    uint8_t alphaChannel;
    uint8_t drawValid;
    uint8_t systemMemory;
    uint8_t unmanaged;
    uint8_t alphaTest;
    uint8_t bitDepth;      // 16 or 32
    uint8_t forcedAlpha;
    uint8_t paletteSource; // key 0xFFFF instead of the transparent colour
};

// A new store of the given size; -1 with the log line on failure.
int CreateSurfaceData(int refCount, int width, int height, uint32_t transparentColor, const GraphFormatFlags& flags);
int AddSurfaceDataRef(int surfaceData);      // the new count, -1 for an invalid handle
int ReleaseSurfaceDataRef(int surfaceData);  // the new count; the store goes at 0
int SetSurfaceDataColorKey(int surfaceData);
// The store's software image, or null.
MemImg* SurfaceDataImage(int surfaceData);
int SurfaceDataFormatIndex(int surfaceData);
// Counted lock: 0 on the first lock, -2 while held (same mapping), -1
// invalid. The pointer is the rectangle's top-left corner in the mapping (the
// store's own corner without a rectangle); only that corner counts for a
// software image.
int LockSurfaceData(int surfaceData, int* pitch, void** pixels, bool writeOnly, const PixelRect* rect,
                    const ColorData** format);
int UnlockSurfaceData(int surfaceData);  // 0, -1 when invalid or not locked
void DestroyAllSurfaceData();

// Device loss: every live graphic is marked and the restore callback runs.
void RestoreGraphics();
void ResetSurfaceDataForTests();

}  // namespace qv
