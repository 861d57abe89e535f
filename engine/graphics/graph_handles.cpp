// Graphic handles: the graphic record, its creation settings, making a graphic
// (blank, from a decoded picture, a rectangle of another graphic) and deleting it.
#include "graphics/graph_handles.h"

#include <cstdio>
#include <cstring>

#include "core/lifecycle.h"
#include "core/log.h"
#include "core/test_reset.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "graphics/surface_data.h"
#include "movie/movie.h"
#include "render/display.h"
#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv {

// Read by CreateGraphRecord and CreateGraphFromImage when a graphic is made, and written only by
// the setters at the end of this file. LoadMovieGraph in graph_loading.cpp saves a whole copy,
// changes a few fields and writes the copy back.
GraphCreationSettings g_graphSettings;

namespace {

// A part of a graphic is the back end's 2D record over a pixel store, and the
// part's reference to that store: the record goes first, then the reference.
void ReleasePart(int surface) {
    int store = -1;
    // The store index is read while the record still exists, because the record is what names its
    // store.
    GetSurface2D(surface, nullptr, nullptr, nullptr, nullptr, &store);
    ReleaseSurface2D(surface);
    ReleaseSurfaceDataRef(store);
}

// A part over a rectangle of a store that exists already; -1 when the back end
// refuses (the reference taken for it is given back).
int AddSharedPart(int width, int height, int x, int y, int store) {
    if (AddSurfaceDataRef(store) < 0) return -1;
    const int surface = AddSurface2D(width, height, x, y, store);
    if (surface == -1) ReleaseSurfaceDataRef(store);
    return surface;
}

// Releases the pixels behind the record and its slot.
void FreeGraph(int handle, GraphRecord* g) {
    for (int i = 0; i < g->partCount; ++i) ReleasePart(g->parts[i]);
    FreeMemory(g->frameImage);
    // The slot goes last: g lives in the slot, so its parts and frame image must be read before
    // the slot is freed.
    g_graphHandles.Free(handle);
}

// A new record of the given size with the creation settings applied, and its
// pixels: a new store and the back end's record over all of it. -1 with the
// log line when either fails.
int CreateGraphRecord(int width, int height, bool textureWish, bool alphaRequest, bool paletteSource) {
    GraphRecord* g = nullptr;
    // Alloc hands the slot's record back through g; -1 means no free slot, and then nothing else
    // has been made.
    const int handle = g_graphHandles.Alloc(&g);
    if (handle == -1) return -1;
    g->handle = handle;
    g->width = width;
    g->height = height;
    // -1 means no movie is shown. DiscardGraph checks this before it closes a movie.
    g->movie = -1;
    g->forcedAlphaSetting = g_graphSettings.forcedAlpha;
    GraphFormatFlags& f = g->flags;
    // A texture needs all four: the caller's wish, the texture setting, a 3D device, and no
    // software rendering. CreateBlankGraph with noTexture 1 never gets one.
    f.texture = textureWish && g_graphSettings.textureUse && Is3DAvailable() && !SoftwareRenderingInUse();
    // A graphic that can be drawn on takes its alpha channel from the draw target setting and has
    // neither alpha test nor forced alpha. Any other graphic follows the picture's alpha.
    if (g_graphSettings.drawTarget) {
        f.drawValid = 1;
        f.alphaChannel = g_graphSettings.drawTargetAlpha;
        f.alphaTest = 0;
        f.forcedAlpha = 0;
    } else {
        f.drawValid = 0;
        f.alphaChannel = alphaRequest;
        f.alphaTest = g_graphSettings.alphaTest;
        f.forcedAlpha = uint8_t(g_graphSettings.forcedAlpha);
    }
    if (f.texture) {
        // An explicit depth wins. Otherwise it is 32 when alpha is asked for, or else the screen's
        // depth. For example, bitDepth 0 with alphaRequest true gives 32.
        f.bitDepth =
            uint8_t(g_graphSettings.bitDepth ? g_graphSettings.bitDepth : alphaRequest ? 32 : ScreenColorBits());
        // A forced alpha setting of exactly 1 overrides all of the above for textures: 32-bit with
        // an alpha channel, no alpha test, and not drawable even when drawTarget is on.
        if (g_graphSettings.forcedAlpha == 1) {
            f.bitDepth = 32;
            f.alphaTest = 0;
            f.alphaChannel = 1;
            f.drawValid = 0;
        }
    } else {
        // An explicit depth counts only without software rendering. For example, bitDepth 16 under
        // software rendering gives the screen's depth.
        f.bitDepth = uint8_t(g_graphSettings.bitDepth && !SoftwareRenderingInUse() ? g_graphSettings.bitDepth
                                                                                    : ScreenColorBits());
        f.systemMemory = g_graphSettings.systemMemory;
        f.paletteSource = paletteSource;
        f.unmanaged = 0;
    }
    // The store takes the transparent colour current at this moment, which CreateGraphFromImage
    // may have set from the picture just before.
    const int store = CreateSurfaceData(1, width, height, GetTransparentColorValue(), f);
    // The first part covers the whole new store, from (0, 0).
    const int surface = store == -1 ? -1 : AddSurface2D(width, height, 0, 0, store);
    if (surface == -1) {
        ReleaseSurfaceDataRef(store);
        AddLogText("グラフィックの作成に失敗しました\n");
        // The slot goes back too: nobody will ever hold its handle.
        g_graphHandles.Free(handle);
        return -1;
    }
    // Every reader of a graphic's pixels (CopyImageToGraph, GraphSurfaceData, CreateSubGraph) uses
    // parts[0].
    g->parts[0] = surface;
    g->partCount = 1;
    return handle;
}

bool HasAlpha(const BaseImage* image, const BaseImage* alpha) {
    // The picture has alpha when it carries alpha bits of its own or when a separate alpha image
    // with pixels comes with it.
    return image->color.alphaWidth > 0 || (alpha && alpha->pixels);
}

bool IsPaletteImage(const BaseImage* image, const BaseImage* alpha) {
    // Only a 1-byte picture with no alpha of either kind counts as a palette picture.
    return image->color.bytesPerPixel == 1 && image->color.alphaWidth == 0 && !(alpha && alpha->pixels);
}

// Drops the top byte, which is alpha in ARGB, so that colours can be compared with the transparent
// colour.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Edge fill: a 32-bit copy in which transparent pixels next to opaque ones
// take the opaque pixel's colour (with alpha 0), so that filtering at the
// edges of holes does not blend in the transparent colour.
bool MakeEdgeFilledCopy(const BaseImage* image, BaseImage* out) {
    // The copy starts from an all-zero image; only the ARGB8 format and the allocation fill it in.
    std::memset(out, 0, sizeof *out);
    MakeARGB8ColorData(&out->color);
    if (!AllocateBaseImage(*out, image->width, image->height)) return false;
    const uint32_t key = GetTransparentColorValue();
    const bool ownAlpha = image->color.alphaWidth > 0;
    const int w = image->width, h = image->height;
    auto at = [&](int x, int y) { return GetBaseImagePixel(image, x, y); };
    auto put = [&](int x, int y, uint32_t v) { std::memcpy(out->pixels + size_t(y) * out->pitch + size_t(x) * 4, &v, 4); };
    // First pass: key-coloured pixels get alpha 0, and the others keep their own alpha or get 255.
    // For example, 0x123456 without its own alpha becomes 0xFF123456.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = at(x, y);
            const uint32_t alpha = Rgb(p) == key ? 0 : ownAlpha ? p >> 24 : 255;
            put(x, y, alpha << 24 | Rgb(p));
        }
    }
    const int dx[4] = {-1, 0, 1, 0}, dy[4] = {0, -1, 0, 1};
    // Second pass: the neighbours are tested in the source, not in the copy, so a filled pixel
    // never spreads further and each hole gets a fill only one pixel wide. Where two opaque pixels
    // border the same hole, the later one in scan order wins.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = at(x, y);
            if (Rgb(p) == key) continue;
            for (int i = 0; i < 4; ++i) {
                const int nx = x + dx[i], ny = y + dy[i];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || Rgb(at(nx, ny)) != key) continue;
                // Written with alpha 0, so the filled pixel stays transparent and only its colour
                // changes.
                put(nx, ny, Rgb(p));
            }
        }
    }
    return true;
}

}  // namespace

void SetGraphFileName(GraphRecord* g, const char* fileName) {
    // Both are cleared first, so a null name, a name too long, or an unknown folder leaves nothing
    // recorded.
    g->fileName[0] = 0;
    g->directory[0] = 0;
    if (!fileName || std::strlen(fileName) >= sizeof g->fileName) return;
    // A nonzero result means the folder could not be read; the name is then dropped too, since it
    // could not be found again.
    if (GetCurrentDataDirectory(g->directory) != 0) {
        g->directory[0] = 0;
        return;
    }
    // The length check above ensures the name fits whole.
    std::snprintf(g->fileName, sizeof g->fileName, "%s", fileName);
}

bool CreationAllowed() { return Engine().graphicsStarted && !IsScreenLocked(); }

void InitGraphicsHandles() {
    AddLogText("グラフィック管理系の初期化を行います\n");
    // Both tables are emptied before anything is made; the graph table refers to stores in the
    // second.
    g_graphHandles.Reset();
    g_surfaceDataHandles.Reset();
    AddLogText(Is3DAvailable() ? "３Ｄグラフィック描画機能を使用します\n" : "３Ｄグラフィック描画機能は使用しません\n");
    // Settings go back to their defaults at every start.
    g_graphSettings = GraphCreationSettings{};
    AddLogText("グラフィック管理系の初期化は正常に終了しました\n");
}

void EndGraphicsHandles() {
    // Not through DiscardAllGraphs: a screen left locked must not keep the
    // graphics alive past the end.
    for (int slot = 0; slot < g_graphHandles.Watermark(); ++slot) {
        const int handle = g_graphHandles.HandleAt(slot);
        // Empty slots give no record and are skipped.
        if (GraphRecord* g = Graph(handle)) FreeGraph(handle, g);
    }
    // Stores go after every graphic has given back its references to them.
    DestroyAllSurfaceData();
    AddLogText("グラフィック管理系の終了処理は正常に終了しました\n");
}

void InstallDefaultRestoreCallback() { SetGraphRestoreCallback(nullptr); }

// The warm-up drawing needs drawing; it is filled in with the drawing work.
void WarmUpDrawing() {}


int CreateGraphFromImage(const BaseImage* image, const BaseImage* alpha, bool textureWish, bool mirror) {
    // No picture or no pixels: nothing is made.
    if (!image || !image->pixels) return -1;
    BaseImage filled{};
    if (g_graphSettings.edgeFill) {
        if (!MakeEdgeFilledCopy(image, &filled)) return -1;
        image = &filled;
    }
    // The transparent colour is global. It is saved so that a key taken from this picture applies
    // only to this creation.
    const uint32_t savedKey = GetTransparentColorValue();
    if (g_graphSettings.transparentFromImage) {
        // The top-left pixel of the picture actually used, which is the edge-filled copy when edge
        // fill is on.
        const uint32_t p = GetBaseImagePixel(image, 0, 0);
        SetTransparentColor((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    const bool withAlpha = alpha && alpha->pixels;
    int graph = CreateGraphRecord(image->width, image->height, textureWish, HasAlpha(image, alpha),
                                  IsPaletteImage(image, alpha));
    // When the copy fails, the new graphic is discarded, so the caller never holds a half-filled
    // one.
    if (graph != -1 && CopyImageToGraph(graph, image, withAlpha ? alpha : nullptr, 0, 0, mirror, nullptr) != 0) {
        DiscardGraph(graph, 0);
        graph = -1;
    }
    // Mirroring is recorded so that a restore decodes the file the same way again.
    if (graph != -1) Graph(graph)->mirror = mirror;
    if (g_graphSettings.transparentFromImage)
        SetTransparentColor((savedKey >> 16) & 0xFF, (savedKey >> 8) & 0xFF, savedKey & 0xFF);
    ReleaseBaseImage(filled);
    return graph;
}

int CopyImageToGraph(int graph, const BaseImage* image, const BaseImage* alpha, int sourceX, int sourceY, bool,
                     const char* fileName) {
    GraphRecord* g = Graph(graph);
    if (!g || !image || !image->pixels) return -1;
    int store = -1, x = 0, y = 0;
    // The part's place in its store: (0, 0) for a plain graphic, and the offset of the rectangle
    // for a sub graphic.
    if (!GetSurface2D(g->parts[0], nullptr, nullptr, &x, &y, &store)) return -1;
    MemImg* pixels = SurfaceDataImage(store);
    if (!pixels) return -1;
    // Copies the graphic's width by height, starting at (sourceX, sourceY) in the picture, to the
    // part's place in the store.
    if (SetMemImgFromBaseImage(image, alpha, pixels, x, y, g->width, g->height, sourceX, sourceY, false) != 0)
        return -1;
    // Null keeps the name already recorded.
    if (fileName) SetGraphFileName(g, fileName);
    return 0;
}

int GraphSurfaceData(int graph) {
    const GraphRecord* g = Graph(graph);
    int store = -1;
    // -1 for an unknown handle or a part the back end does not know.
    if (!g || !GetSurface2D(g->parts[0], nullptr, nullptr, nullptr, nullptr, &store)) return -1;
    return store;
}

void GraphStorePosition(int graph, int* x, int* y) {
    const GraphRecord* g = Graph(graph);
    if (!g || !GetSurface2D(g->parts[0], nullptr, nullptr, x, y, nullptr)) {
        // Either place is 0 when the graphic or its part is unknown.
        if (x) *x = 0;
        if (y) *y = 0;
    }
}

int MarkAllGraphsForRestore() {
    int live = 0;
    for (int slot = 0; slot < g_graphHandles.Watermark(); ++slot) {
        if (GraphRecord* g = Graph(g_graphHandles.HandleAt(slot))) {
            // Cleared by ReloadGraphsFromFiles once it has visited the graphic.
            g->needsRestore = 1;
            ++live;
        }
    }
    return live;
}

bool GraphNeedsRestore(int graph) {
    const GraphRecord* g = Graph(graph);
    return g && g->needsRestore;
}

void ResetGraphicsForTests() { g_graphSettings = GraphCreationSettings{}; }
// Registers the reset, so that each test starts from default settings.
const TestReset kTestReset{ResetGraphicsForTests};

}  // namespace qv

using qv::AddLogFormatLine;
using qv::Graph;
using qv::GraphRecord;

int CreateSubGraph(int x, int y, int width, int height, int parent) {
    if (!qv::CreationAllowed()) return -1;
    GraphRecord* p = Graph(parent);
    if (!p) return -1;
    // A rectangle that starts outside the parent or has no size never reaches the back end.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x >= p->width || y >= p->height) return -1;
    // Compared as remaining room, so that a huge size cannot overflow the sum.
    if (width > p->width - x) width = p->width - x;
    // For example, a parent 100 wide with x 90 and width 50 gives a width of 10.
    if (height > p->height - y) height = p->height - y;
    int store = -1, storeX = 0, storeY = 0;
    // The parent's own place in its store, so that a sub graphic of a sub graphic still lands at
    // the right spot in the one shared store.
    if (!qv::GetSurface2D(p->parts[0], nullptr, nullptr, &storeX, &storeY, &store)) return -1;

    GraphRecord* g = nullptr;
    const int handle = qv::g_graphHandles.Alloc(&g);
    if (handle == -1) return -1;
    g->handle = handle;
    g->width = width;
    g->height = height;
    // Format, mirroring, movie and file name come from the parent, so a restore reloads the
    // parent's file for the sub graphic too.
    g->flags = p->flags;
    g->mirror = p->mirror;
    g->movie = p->movie;
    g->forcedAlphaSetting = p->forcedAlphaSetting;
    std::memcpy(g->fileName, p->fileName, sizeof g->fileName);
    std::memcpy(g->directory, p->directory, sizeof g->directory);
    // Offsets add up through the chain. A parent at sourceX 32 and x 16 gives 48, the rectangle
    // ReloadOne copies from the reloaded picture.
    g->sourceX = p->sourceX + x;
    g->sourceY = p->sourceY + y;
    // The sub graphic adds a reference to the parent's store, so the pixels outlive the parent for
    // as long as the sub graphic exists.
    const int surface = qv::AddSharedPart(width, height, storeX + x, storeY + y, store);
    if (surface == -1) {
        AddLogFormatLine("グラフィックの派生に失敗しました終了します");
        qv::g_graphHandles.Free(handle);
        return -1;
    }
    g->parts[0] = surface;
    g->partCount = 1;
    return handle;
}

int CreateBlankGraph(int width, int height, int noTexture) {
    if (!qv::CreationAllowed()) return -1;
    // Each side must lie between 1 and the image limit.
    if (width <= 0 || height <= 0 || width > qv::GetImageLimits().maxSide || height > qv::GetImageLimits().maxSide)
        return -1;
    // A blank graphic is never a palette graphic; its alpha comes from the blank alpha setting.
    return qv::CreateGraphRecord(width, height, noTexture == 0, qv::g_graphSettings.blankAlpha, false);
}

int DiscardGraph(int graph, int logFlag) {
    // While the screen is locked nothing is freed, but the answer is still 0.
    if (qv::IsScreenLocked()) return 0;
    GraphRecord* g = Graph(graph);
    if (!g) return -1;
    // The movie this graphic shows is closed for this handle before the slot goes.
    if (g->movie != -1) qv::CloseMovieShownBy(g->movie, graph);
    if (logFlag) AddLogFormatLine("グラフィック %s の削除", g->fileName);
    qv::FreeGraph(graph, g);
    return 0;
}

int DeleteGraph(int graph) { return DiscardGraph(graph, 0); }

int DiscardAllGraphs(int logFlag) {
    for (int slot = 0; slot < qv::g_graphHandles.Watermark(); ++slot) {
        const int handle = qv::g_graphHandles.HandleAt(slot);
        // Slots without a graphic give -1 and are skipped.
        if (handle != -1) DiscardGraph(handle, logFlag);
    }
    return 0;
}

int GetGraphSize(int graph, int* width, int* height) {
    // Both screen handles answer with the screen's size.
    if (graph == qv::kFrontScreen || graph == qv::kBackBuffer) {
        if (width) *width = qv::ScreenWidth();
        if (height) *height = qv::ScreenHeight();
        return 0;
    }
    const GraphRecord* g = Graph(graph);
    if (!g) return -1;
    if (width) *width = g->width;
    if (height) *height = g->height;
    return 0;
}

int SetUseTextures(int flag) {
    qv::g_graphSettings.textureUse = flag != 0;
    return 0;
}
int SetGraphCreationDepth(int bits) {
    // Only 0 (automatic), 16 and 32 are accepted; anything else leaves the setting unchanged.
    if (bits != 0 && bits != 16 && bits != 32) return -1;
    qv::g_graphSettings.bitDepth = bits;
    return 0;
}
int SetDrawableGraphCreation(int flag, int withAlpha) {
    qv::g_graphSettings.drawTarget = flag != 0;
    qv::g_graphSettings.drawTargetAlpha = withAlpha != 0;
    return 0;
}
int SetGraphAlphaTest(int flag) {
    qv::g_graphSettings.alphaTest = flag != 0;
    return 0;
}
int SetGraphSystemMemory(int flag) {
    qv::g_graphSettings.systemMemory = flag != 0;
    return 0;
}
int SetUnmanagedTextures(int flag) {
    qv::g_graphSettings.unmanaged = flag != 0;
    return 0;
}
int SetForcedAlpha(int flag) {
    // Stored as given, not as a flag: CreateGraphRecord treats only the value 1 as the override,
    // and otherwise copies the value into the format.
    qv::g_graphSettings.forcedAlpha = flag;
    return 0;
}
int SetTransparentColorFromImage(int flag) {
    qv::g_graphSettings.transparentFromImage = flag != 0;
    return 0;
}
int SetEdgeFill(int flag) {
    qv::g_graphSettings.edgeFill = flag != 0;
    return 0;
}
int SetBlankGraphAlpha(int flag) {
    qv::g_graphSettings.blankAlpha = flag != 0;
    return 0;
}
