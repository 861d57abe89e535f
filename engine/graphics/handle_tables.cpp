// The handle tables, and the deletion notice that the graphic, font, texture
// and surface-data kinds offer (textures join when they exist).
#include "graphics/handle_tables.h"

#include "QvLib.h"

namespace qv {

constinit HandleTable<GraphRecord, kGraphKind> g_graphHandles;
constinit HandleTable<SurfaceDataRecord, kSurfaceDataKind> g_surfaceDataHandles;
constinit HandleTable<SoftImageRecord, kSoftImageKind> g_softImageHandles;
constinit HandleTable<MaskRecord, kMaskKind> g_maskHandles;

}  // namespace qv

int SetHandleDeleteNotice(int handle, int* notice) {
    if (handle < 0) return -1;
    switch (qv::HandleKindOf(handle)) {
    case qv::kGraphKind.kind: return qv::g_graphHandles.SetDeleteNotice(handle, notice);
    case qv::kSurfaceDataKind.kind: return qv::g_surfaceDataHandles.SetDeleteNotice(handle, notice);
    case qv::kFontKind.kind: return SetFontDeleteFlagPointer(handle, notice);
    default: return -1;
    }
}
