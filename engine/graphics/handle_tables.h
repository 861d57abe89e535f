// Every resource kind: its kind value, capacity, slot rule and what a full
// table or a failed record allocation does; and the tables of the kinds the
// engine has so far. A module that brings a new kind adds its table here,
// unless it sits below graphics: the display back end keeps its own. The
// record types belong to the owning modules, which define them (starting with
// a HandleHeader), call Reset() on their table when they start and delete
// every live handle, by enumeration, when they end.
#pragma once

#include "core/handles.h"

namespace qv {

// Kind values 0, 13 and 15 are unused.
inline constexpr HandleKind kGraphKind{1, 32768, 32768, SlotRule::Watermark, FullTable::Fatal,
    "グラフィックの数が許容量を越えました終了します", true, "メモリの確保に失敗しました", "QvGraphics"};
inline constexpr HandleKind kSoundKind{2, 4096, 4096, SlotRule::Watermark, FullTable::LogText,
    "サウンドの数が許容量を越えました\n", false, "メモリ領域の確保に失敗しました in AddSoundData", "QvSound"};
inline constexpr HandleKind kMovieKind{3, 100, 100, SlotRule::FirstEmpty, FullTable::Silent,
    nullptr, false, "メモリの確保に失敗しました in OpenMovie", "QvMovie"};
inline constexpr HandleKind kFontKind{4, 40, 40, SlotRule::FirstEmpty, FullTable::LogCapacity,
    "作成できるフォントハンドル数 %d の限界を超えました", false, "フォント管理用メモリ領域の確保に失敗しました\n", "QvFont"};
// Kind 5 (Surface2D) is the display back end's: render/display.cpp keeps it.
inline constexpr HandleKind kGraph3DKind{6, 65536, 65536, SlotRule::Watermark, FullTable::LogText,
    "３Ｄグラフィックの数が許容量を越えました。\n", false, "メモリの確保に失敗しました in AddSurface3DData \n", "Qv3D"};
inline constexpr HandleKind kSurfaceDataKind{7, 65536, 65536, SlotRule::Watermark, FullTable::LogText,
    "サーフェスのデータ数が許容量を越えました。\n", false,
    "サーフェス用データを保存するメモリ領域の確保に失敗しました\n", "QvGraphicsBase"};
inline constexpr HandleKind kMaskKind{8, 512, 512, SlotRule::FirstEmpty, FullTable::Silent,
    nullptr, false, nullptr, "QvMask"};
// Slot 4096 is the listening socket's, placed with AllocAt; connections take 0-4095.
inline constexpr HandleKind kNetConnectionKind{9, 4097, 4096, SlotRule::FirstEmpty, FullTable::LogText,
    "ソケットに空きがありません\n", false, "ソケット用のメモリの確保に失敗しました\n", "QvNetwork"};
inline constexpr HandleKind kKeyInputKind{10, 256, 256, SlotRule::Watermark, FullTable::Silent,
    nullptr, false, nullptr, "QvKeyInput"};
inline constexpr HandleKind kMusicKind{11, 256, 256, SlotRule::Watermark, FullTable::LogText,
    "ミュージックデータの数が許容量を越えました終了します", false, "メモリ領域の確保に失敗しました in AddMusicData", "QvSound"};
// Lights have no full-table message; a full table still refuses rather than overrun.
inline constexpr HandleKind kLightKind{12, 4096, 4096, SlotRule::Watermark, FullTable::Silent,
    nullptr, false, nullptr, "Qv3D"};
inline constexpr HandleKind kSoftImageKind{14, 8192, 8192, SlotRule::Watermark, FullTable::Fatal,
    "ソフトイメージの数が許容量を越えました終了します", true, "メモリの確保に失敗しました", "QvBaseImage"};

struct GraphRecord;
struct SurfaceDataRecord;
struct SoftImageRecord;
struct MaskRecord;

extern HandleTable<GraphRecord, kGraphKind> g_graphHandles;
extern HandleTable<SurfaceDataRecord, kSurfaceDataKind> g_surfaceDataHandles;
extern HandleTable<SoftImageRecord, kSoftImageKind> g_softImageHandles;
extern HandleTable<MaskRecord, kMaskKind> g_maskHandles;

}  // namespace qv
