// The handle tables of all kinds, and the deletion notice that the graphic,
// font, texture and surface-data kinds offer.
#include "graphics/handle_tables.h"

#include "QvLib.h"

namespace qv {

constinit HandleTable<GraphRecord, kGraphKind> g_graphHandles;
constinit HandleTable<SoundRecord, kSoundKind> g_soundHandles;
constinit HandleTable<MovieRecord, kMovieKind> g_movieHandles;
constinit HandleTable<FontRecord, kFontKind> g_fontHandles;
constinit HandleTable<Surface2DRecord, kSurface2DKind> g_surface2DHandles;
constinit HandleTable<Graph3DRecord, kGraph3DKind> g_graph3DHandles;
constinit HandleTable<SurfaceDataRecord, kSurfaceDataKind> g_surfaceDataHandles;
constinit HandleTable<MaskRecord, kMaskKind> g_maskHandles;
constinit HandleTable<NetConnectionRecord, kNetConnectionKind> g_netConnectionHandles;
constinit HandleTable<KeyInputRecord, kKeyInputKind> g_keyInputHandles;
constinit HandleTable<MusicRecord, kMusicKind> g_musicHandles;
constinit HandleTable<LightRecord, kLightKind> g_lightHandles;
constinit HandleTable<SoftImageRecord, kSoftImageKind> g_softImageHandles;

}  // namespace qv

int SetHandleDeleteNotice(int handle, int* notice) {
    if (handle < 0) return -1;
    switch (qv::HandleKindOf(handle)) {
    case qv::kGraphKind.kind: return qv::g_graphHandles.SetDeleteNotice(handle, notice);
    case qv::kFontKind.kind: return qv::g_fontHandles.SetDeleteNotice(handle, notice);
    case qv::kGraph3DKind.kind: return qv::g_graph3DHandles.SetDeleteNotice(handle, notice);
    case qv::kSurfaceDataKind.kind: return qv::g_surfaceDataHandles.SetDeleteNotice(handle, notice);
    default: return -1;
    }
}
