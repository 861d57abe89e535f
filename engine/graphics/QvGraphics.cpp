// Graphic handles: the graphic record and its creation settings, every way of
// making a graphic (from a file, from an image, divided into cells, a
// rectangle of another graphic, blank), reloading and deleting. The pixels
// live in pixel stores of the back end; cells and sub-graphics share one.
#include "graphics/QvGraphics.h"

#include <cstdio>
#include <cstring>

#include "core/lifecycle.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/resources.h"
#include "graphics/QvBaseImage.h"
#include "graphics/surface_data.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "graphics/draw_calls.h"
#include "graphics/handle_tables.h"
#include "render/display.h"
#include "core/test_reset.h"

namespace qv {

// One graphic's record, held in a slot of g_graphHandles. Creation here fills only parts[0] and
// sets partCount to 1, while FreeGraph releases the first partCount entries. The fileName,
// directory, sourceX, sourceY and mirror fields are what a restore needs to decode the file again
// and copy the right rectangle back into this graphic.
struct GraphRecord {
    HandleHeader header;
    int handle;
    GraphFormatFlags flags;
    // Nonzero when the graphic was made from a mirrored picture. A restore passes it to the
    // decoder, so the re-decoded pixels come out mirrored the same way.
    int mirror;
    // The forced-alpha setting in effect when the record was made. Sub-graphics copy it from their
    // parent.
    int forcedAlphaSetting;
    int parts[64];
    int partCount;
    char fileName[64];
    char directory[260];
    // Top-left of this graphic within the picture it was decoded from. A sub-graphic adds its own
    // offset to its parent's, so a restore copies each cell's own rectangle out of the whole
    // picture.
    int sourceX, sourceY;
    int width, height;
    // -1 for graphics made from pictures or blank; sub-graphics take the parent's value.
    int movie;
    // Set by MarkAllGraphsForRestore and cleared again by ReloadGraphsFromFiles.
    int needsRestore;
    // Freed together with the record in FreeGraph.
    void* frameImage;
};

namespace {

constexpr char kModule[] = "QvGraphics";

// Global settings read at the moment of creation by CreateGraphRecord and CreateGraphFromImage.
// The Set functions at the end change them, and a change affects only graphics made afterwards.
// InitGraphicsHandles and the test reset put them back to these defaults.
struct CreationSettings {
    bool textureUse = true;
    int bitDepth = 0;  // 0: automatic
    bool drawTarget = false;
    bool drawTargetAlpha = false;
    bool alphaTest = true;
    bool systemMemory = false;
    bool unmanaged = false;
    // Kept as a plain int, not a bool: CreateGraphRecord compares it with 1 and also stores it in
    // the record and in the format flags.
    int forcedAlpha = 0;
    bool transparentFromImage = false;
    bool edgeFill = false;
    bool blankAlpha = false;
};
CreationSettings g_settings;

// A null result means the handle is dead, and every caller checks for it.
GraphRecord* Graph(int handle) { return g_graphHandles.Get(handle); }

// A part of a graphic is the back end's 2D record over a pixel store, and the
// part's reference to that store: the record goes first, then the reference.
void ReleasePart(int surface) {
    // The store is read before the 2D record is released, because afterwards the record can no
    // longer be asked which store it used.
    int store = -1;
    GetSurface2D(surface, nullptr, nullptr, nullptr, nullptr, &store);
    ReleaseSurface2D(surface);
    ReleaseSurfaceDataRef(store);
}

// A part over a rectangle of a store that exists already; -1 when the back end
// refuses (the reference taken for it is given back).
int AddSharedPart(int width, int height, int x, int y, int store) {
    // The reference is taken first, so the store stays alive while the new record points into it.
    if (AddSurfaceDataRef(store) < 0) return -1;
    const int surface = AddSurface2D(width, height, x, y, store);
    if (surface == -1) ReleaseSurfaceDataRef(store);
    return surface;
}

// Releases the pixels behind the record and its slot.
void FreeGraph(int handle, GraphRecord* g) {
    // Each part gives back its own store reference. Cells and sub-graphics hold separate
    // references to a shared store, so freeing one leaves the others' pixels in place.
    for (int i = 0; i < g->partCount; ++i) ReleasePart(g->parts[i]);
    FreeMemory(g->frameImage);
    g_graphHandles.Free(handle);
}

// A new record of the given size with the creation settings applied, and its
// pixels: a new store and the back end's record over all of it. -1 with the
// log line when either fails.
int CreateGraphRecord(int width, int height, bool textureWish, bool alphaRequest, bool paletteSource) {
    GraphRecord* g = nullptr;
    const int handle = g_graphHandles.Alloc(&g);
    if (handle == -1) return -1;
    g->handle = handle;
    g->width = width;
    g->height = height;
    // No movie attached.
    g->movie = -1;
    g->forcedAlphaSetting = g_settings.forcedAlpha;
    GraphFormatFlags& f = g->flags;
    // A texture is made only if the caller wants one, the setting allows it, 3D is available and
    // software rendering is not in use.
    f.texture = textureWish && g_settings.textureUse && Is3DAvailable() && !SoftwareRenderingInUse();
    // A drawable target turns off alpha test and forced alpha. Its alpha channel comes from the
    // drawTargetAlpha setting, not from the picture.
    if (g_settings.drawTarget) {
        f.drawValid = 1;
        f.alphaChannel = g_settings.drawTargetAlpha;
        f.alphaTest = 0;
        f.forcedAlpha = 0;
    } else {
        f.drawValid = 0;
        f.alphaChannel = alphaRequest;
        f.alphaTest = g_settings.alphaTest;
        f.forcedAlpha = uint8_t(g_settings.forcedAlpha);
    }
    if (f.texture) {
        // An explicit depth wins. Otherwise the depth is 32 when alpha is requested and the screen
        // depth when it is not. For example, a setting of 0 with alpha gives 32, while a setting
        // of 16 gives 16 even with alpha.
        f.bitDepth = uint8_t(g_settings.bitDepth ? g_settings.bitDepth : alphaRequest ? 32 : ScreenColorBits());
        // Forced alpha 1 overrides the choices above for textures: 32 bits, an alpha channel, no
        // alpha test, and not drawable, even when drawTarget is on.
        if (g_settings.forcedAlpha == 1) {
            f.bitDepth = 32;
            f.alphaTest = 0;
            f.alphaChannel = 1;
            f.drawValid = 0;
        }
    } else {
        // Under software rendering an explicit depth is ignored and the screen depth is used.
        f.bitDepth = uint8_t(g_settings.bitDepth && !SoftwareRenderingInUse() ? g_settings.bitDepth : ScreenColorBits());
        f.systemMemory = g_settings.systemMemory;
        f.paletteSource = paletteSource;
        f.unmanaged = 0;
    }
    // The store takes the transparent colour key current at this moment. This is why
    // CreateGraphFromImage changes the key before calling here and puts it back afterwards.
    const int store = CreateSurfaceData(1, width, height, GetTransparentColorValue(), f, paletteSource);
    // The back end's record covers the whole store, starting at 0,0.
    const int surface = store == -1 ? -1 : AddSurface2D(width, height, 0, 0, store);
    if (surface == -1) {
        ReleaseSurfaceDataRef(store);
        AddLogText("グラフィックの作成に失敗しました\n");
        // The slot goes back too: nobody will ever hold its handle.
        g_graphHandles.Free(handle);
        return -1;
    }
    g->parts[0] = surface;
    g->partCount = 1;
    return handle;
}

// The file name and the folder it was loaded from, so that a restore can find
// it again. A name or folder that does not fit is not recorded at all.
void SetGraphFileName(GraphRecord* g, const char* fileName) {
    // Both fields are cleared first, so every early return leaves a record with no file. ReloadOne
    // skips such records.
    g->fileName[0] = 0;
    g->directory[0] = 0;
    // The limit counts the terminator: a name of 63 characters fits, one of 64 does not.
    if (!fileName || std::strlen(fileName) >= sizeof g->fileName) return;
    // A nonzero result counts as failure. The partly written folder is wiped so that no folder is
    // recorded without its file name.
    if (GetCurrentDataDirectory(g->directory) != 0) {
        g->directory[0] = 0;
        return;
    }
    std::snprintf(g->fileName, sizeof g->fileName, "%s", fileName);
}

bool HasAlpha(const BaseImage* image, const BaseImage* alpha) {
    // True when the picture has alpha bits of its own, or when a separate alpha image with pixels
    // comes with it.
    return image->color.alphaWidth > 0 || (alpha && alpha->pixels);
}

bool IsPaletteImage(const BaseImage* image, const BaseImage* alpha) {
    // One byte per pixel, no alpha bits, and no separate alpha image.
    return image->color.bytesPerPixel == 1 && image->color.alphaWidth == 0 && !(alpha && alpha->pixels);
}

// Drops the top byte so colour comparisons ignore alpha. For example, 0x80FF00FF becomes 0xFF00FF.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Edge fill: a 32-bit copy in which transparent pixels next to opaque ones
// take the opaque pixel's colour (with alpha 0), so that filtering at the
// edges of holes does not blend in the transparent colour.
bool MakeEdgeFilledCopy(const BaseImage* image, BaseImage* out) {
    // The output is cleared before its format is set, so fields that MakeARGB8ColorData leaves
    // alone start at zero.
    std::memset(out, 0, sizeof *out);
    MakeARGB8ColorData(&out->color);
    if (!AllocateBaseImage(*out, image->width, image->height)) return false;
    const uint32_t key = GetTransparentColorValue();
    const bool ownAlpha = image->color.alphaWidth > 0;
    const int w = image->width, h = image->height;
    auto at = [&](int x, int y) { return GetBaseImagePixel(image, x, y); };
    auto put = [&](int x, int y, uint32_t v) { std::memcpy(out->pixels + size_t(y) * out->pitch + size_t(x) * 4, &v, 4); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = at(x, y);
            // First pass: a pixel matching the key gets alpha 0. Any other pixel keeps its own
            // alpha if the picture has alpha bits, and gets 255 otherwise. For example, 0x40123456
            // becomes 0x40123456 with own alpha and 0xFF123456 without.
            const uint32_t alpha = Rgb(p) == key ? 0 : ownAlpha ? p >> 24 : 255;
            put(x, y, alpha << 24 | Rgb(p));
        }
    }
    const int dx[4] = {-1, 0, 1, 0}, dy[4] = {0, -1, 0, 1};
    // Second pass. It reads the source, not the output, so a pixel filled here never spreads
    // further: only the four direct neighbours of an opaque pixel change. Where several opaque
    // pixels touch one keyed pixel, the last one reached in row order sets the colour.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = at(x, y);
            if (Rgb(p) == key) continue;
            for (int i = 0; i < 4; ++i) {
                const int nx = x + dx[i], ny = y + dy[i];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || Rgb(at(nx, ny)) != key) continue;
                // Rgb(p) has a zero top byte, so the filled pixel keeps alpha 0.
                put(nx, ny, Rgb(p));
            }
        }
    }
    return true;
}

// Where the pixels of a new graphic come from: a data file with its "_a"
// companion, image files in memory, or a picture decoded already. Every
// loading variant is one of these, plain or mirrored, whole or divided.
struct PictureSource {
    // OpenPicture tries the fields in this order: file name, then data with a positive size, then
    // an image with pixels. The first one present wins.
    const char* fileName = nullptr;
    const void* data = nullptr;
    int size = 0;
    const void* alphaData = nullptr;
    int alphaSize = 0;
    const BaseImage* image = nullptr;
    const BaseImage* alpha = nullptr;
};

PictureSource FileSource(const char* fileName) {
    PictureSource s;
    s.fileName = fileName;
    return s;
}

PictureSource MemorySource(const void* data, int size, const void* alphaData, int alphaSize) {
    PictureSource s;
    s.data = data;
    s.size = size;
    s.alphaData = alphaData;
    s.alphaSize = alphaSize;
    return s;
}

// An unregistered resource is a source without a picture.
PictureSource ResourceSource(int resourceId) {
    // Resource data is decoded like memory data, with no alpha companion.
    const BitmapResource* resource = FindBitmapResource(resourceId);
    return resource ? MemorySource(resource->data, resource->size, nullptr, 0) : PictureSource{};
}

PictureSource ImageSource(const BaseImage* image, const BaseImage* alpha) {
    PictureSource s;
    s.image = image;
    s.alpha = alpha;
    return s;
}

// The picture and alpha image a graphic is made from. What was decoded or
// mirrored here is owned here; a picture decoded already is only borrowed.
struct Picture {
    // The own images hold what was decoded or mirrored and are released by the destructor. image
    // and alpha point either at these or at the caller's pictures.
    BaseImage ownImage{};
    BaseImage ownAlpha{};
    const BaseImage* image = nullptr;
    const BaseImage* alpha = nullptr;  // null when there is none

    Picture() = default;
    // Copying is deleted because a copy would release the same pixels a second time.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() {
        ReleaseBaseImage(ownImage);
        ReleaseBaseImage(ownAlpha);
    }
};

// A mirrored copy, so that the caller's picture stays as it is.
bool MirroredCopy(const BaseImage& from, BaseImage* to) {
    // The format and the pitch are taken over, so rows line up for the byte copy of pitch ×
    // height.
    to->color = from.color;
    if (!AllocateBaseImage(*to, from.width, from.height, from.pitch)) return false;
    std::memcpy(to->pixels, from.pixels, size_t(from.pitch) * size_t(from.height));
    // MirrorBaseImage returns 0 on success.
    return MirrorBaseImage(to) == 0;
}

// Decodes (or borrows) the source's picture, mirrored when asked. -1 when
// the source holds no picture; nothing is logged here.
int OpenPicture(const PictureSource& source, bool mirror, Picture* picture) {
    // The convention is 0 for a picture plus an alpha image, 1 for a picture alone, and -1 for
    // nothing decoded.
    int loaded = -1;
    if (source.fileName) {
        // The file decoder does the mirroring itself.
        loaded = LoadGraphImageFromFile(source.fileName, &picture->ownImage, &picture->ownAlpha, mirror);
    } else if (source.data && source.size > 0) {
        // The alpha data is used only when it has both a pointer and a positive size.
        const bool withAlpha = source.alphaData && source.alphaSize > 0;
        loaded = LoadGraphImageFromMemory(source.data, size_t(source.size), source.alphaData,
                                          withAlpha ? size_t(source.alphaSize) : 0, withAlpha, &picture->ownImage,
                                          &picture->ownAlpha, mirror);
    } else if (source.image && source.image->pixels) {
        const bool withAlpha = source.alpha && source.alpha->pixels;
        // An unmirrored picture is borrowed without copying.
        if (!mirror) {
            picture->image = source.image;
            picture->alpha = withAlpha ? source.alpha : nullptr;
            return 0;
        }
        // On failure, whatever was already allocated into the own images is released by the
        // Picture's destructor.
        if (!MirroredCopy(*source.image, &picture->ownImage)) return -1;
        if (withAlpha && !MirroredCopy(*source.alpha, &picture->ownAlpha)) return -1;
        loaded = withAlpha ? 0 : 1;
    }
    // This also covers a source with none of the three set, such as an unregistered resource.
    if (loaded == -1) return -1;
    picture->image = &picture->ownImage;
    picture->alpha = loaded == 0 ? &picture->ownAlpha : nullptr;
    return 0;
}

// Nothing is made before graphics start or while a screen is locked for
// direct access.
bool CreationAllowed() { return Engine().graphicsStarted && !IsScreenLocked(); }

// Decodes the source into a Picture and makes one graphic from it. Only file sources get a log
// line on failure or have their name recorded.
int LoadGraph(const PictureSource& source, bool textureWish, bool mirror) {
    if (!CreationAllowed()) return -1;
    WaitWhileInactive();
    Picture picture;
    if (OpenPicture(source, mirror, &picture) != 0) {
        // Memory, resource and image sources fail without logging.
        if (!source.fileName) return -1;
        // The file is opened only to tell a missing file from one that cannot be decoded, since
        // each gets its own log line.
        const uint32_t file = OpenDataFile(source.fileName, 0);
        if (file == 0) {
            AddLogFormatLine("グラフィックファイル %s がありません", source.fileName);
            return -1;
        }
        CloseDataFile(file);
        // A file that is no picture may be a movie; movies play onto graphics
        // once movie playback exists.
        AddLogFormat("右記のグラフィックファイルのロードに失敗しました：%s \n", source.fileName);
        return -1;
    }
    // The decoded picture is released by the Picture's destructor after the graphic has copied its
    // pixels.
    const int graph = CreateGraphFromImage(picture.image, picture.alpha, textureWish, mirror);
    // The name is recorded only once the graphic exists, and only for file sources, so that a
    // restore can decode the file again.
    if (graph != -1 && source.fileName) SetGraphFileName(Graph(graph), source.fileName);
    return graph;
}

// Makes cells row by row, left to right, as sub-graphics of the whole graphic. With mirror on,
// columns are taken from the right, so cell 0 still shows the first frame. For example, with
// across 4 and c 0 the cell starts at x = 3 × cellWidth. The whole graphic is discarded on both
// paths; the cells keep the pixels through their own store references.
int DivideGraph(int whole, int count, int across, int down, int cellWidth, int cellHeight, int* graphs, bool mirror) {
    int made = 0;
    for (int r = 0; r < down && made < count; ++r) {
        for (int c = 0; c < across && made < count; ++c) {
            const int x = (mirror ? across - 1 - c : c) * cellWidth;
            const int cell = CreateSubGraph(x, r * cellHeight, cellWidth, cellHeight, whole);
            if (cell == -1) {
                AddLogText("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                // Cells made so far are discarded, so a failure leaves no live cells behind.
                for (int i = 0; i < made; ++i) DiscardGraph(graphs[i], 0);
                DiscardGraph(whole, 0);
                return -1;
            }
            graphs[made++] = cell;
        }
    }
    DiscardGraph(whole, 0);
    return 0;
}

// A picture (or its alpha image) must cover the whole grid of cells.
bool CoversGrid(const BaseImage& image, int across, int down, int cellWidth, int cellHeight) {
    // The products are taken in 64 bits so large grids cannot overflow. For example, 3 cells of
    // width 32 need a width of at least 96.
    return int64_t(image.width) >= int64_t(across) * cellWidth && int64_t(image.height) >= int64_t(down) * cellHeight;
}

bool ValidDivision(int count, int across, int down, int cellWidth, int cellHeight, const int* graphs) {
    // The cell positions must be computable in int.
    return graphs && count > 0 && across > 0 && down > 0 && cellWidth > 0 && cellHeight > 0 &&
           int64_t(across) * cellWidth <= INT32_MAX && int64_t(down) * cellHeight <= INT32_MAX;
}

// The picture first becomes one whole graphic, which is then cut into cells that share its store.
// Returns 0 on success, not a handle.
int LoadDivGraph(const PictureSource& source, int count, int across, int down, int cellWidth, int cellHeight,
                 int* graphs, bool textureWish, bool mirror) {
    // While a screen is locked nothing can be made; saying so is the only
    // honest answer (an array of zeros would look like success).
    if (!ValidDivision(count, across, down, cellWidth, cellHeight, graphs) || !CreationAllowed()) return -1;
    WaitWhileInactive();
    Picture picture;
    if (OpenPicture(source, mirror, &picture) != 0) {
        if (source.fileName) AddLogFormatLine("右記のグラフィックファイルのロードに失敗しました：%s", source.fileName);
        return -1;
    }
    const int whole = CreateGraphFromImage(picture.image, picture.alpha, textureWish, mirror);
    if (whole == -1) return -1;
    // The name is set on the whole graphic before dividing, so every cell copies it in
    // CreateSubGraph. Each cell's sourceX and sourceY then locate its rectangle for a restore.
    if (source.fileName) SetGraphFileName(Graph(whole), source.fileName);
    return DivideGraph(whole, count, across, down, cellWidth, cellHeight, graphs, mirror);
}

// With "take the transparent colour from the image" on, a reload keys the
// graphic's pixels by the new picture's top-left colour.
void KeyFromImage(int graph, const BaseImage& image) {
    // Palette stores are skipped. Otherwise the top-left pixel's red, green and blue are packed
    // into the store's own colour format with alpha 0 as its new key, and the store is told that
    // its pixels changed.
    if (!g_settings.transparentFromImage) return;
    MemImg* pixels = SurfaceDataImage(GraphSurfaceData(graph));
    if (!pixels || pixels->body->usePalette) return;
    const uint32_t p = GetBaseImagePixel(&image, 0, 0);
    pixels->body->transparentColor = PackColor(*pixels->body->colorData, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, 0);
    MemImgPixelsChanged(pixels);
}

// One reload: decode again only when the file, folder or mirroring changed.
struct ReloadCache {
    BaseImage image{};
    BaseImage alpha{};
    bool hasAlpha = false;
    bool valid = false;
    char fileName[64] = "";
    char directory[260] = "";
    int mirror = 0;
};

void ReloadOne(GraphRecord* g, ReloadCache& cache) {
    // Records without a file name, or with a folder longer than 128 characters, are skipped. The
    // caller still clears their restore flag.
    if (!g->fileName[0] || std::strlen(g->directory) > 128) return;
    const bool same = cache.valid && cache.mirror == g->mirror && std::strcmp(cache.fileName, g->fileName) == 0 &&
                      std::strcmp(cache.directory, g->directory) == 0;
    if (!same) {
        ReleaseBaseImage(cache.image);
        ReleaseBaseImage(cache.alpha);
        // The cache key is updated before decoding. If decoding fails, valid stays false, and the
        // next record with the same key tries again instead of reusing nothing.
        cache.valid = false;
        std::snprintf(cache.fileName, sizeof cache.fileName, "%s", g->fileName);
        std::snprintf(cache.directory, sizeof cache.directory, "%s", g->directory);
        cache.mirror = g->mirror;
        // The data folder is switched to the record's own folder. ReloadGraphsFromFiles puts the
        // saved folder back after the pass.
        SetCurrentDataDirectory(g->directory);
        const int loaded = LoadGraphImageFromFile(g->fileName, &cache.image, &cache.alpha, g->mirror != 0);
        if (loaded == -1) return;
        cache.hasAlpha = loaded == 0;
        cache.valid = true;
    }
    if (!cache.valid) return;
    // The copy reads from sourceX and sourceY, so a cell or sub-graphic gets only its own
    // rectangle of the whole picture.
    CopyImageToGraph(g->handle, &cache.image, cache.hasAlpha ? &cache.alpha : nullptr, g->sourceX, g->sourceY,
                     g->mirror != 0, nullptr);
}

}  // namespace

// Empties both handle tables and puts the creation settings back to their defaults.
void InitGraphicsHandles() {
    AddLogText("グラフィック管理系の初期化を行います\n");
    g_graphHandles.Reset();
    g_surfaceDataHandles.Reset();
    AddLogText(Is3DAvailable() ? "３Ｄグラフィック描画機能を使用します\n" : "３Ｄグラフィック描画機能は使用しません\n");
    g_settings = CreationSettings{};
    AddLogText("グラフィック管理系の初期化は正常に終了しました\n");
}

void EndGraphicsHandles() {
    // Not through DiscardAllGraphs: a screen left locked must not keep the
    // graphics alive past the end.
    for (int slot = 0; slot < g_graphHandles.Watermark(); ++slot) {
        // Empty slots give a null record and are passed over.
        const int handle = g_graphHandles.HandleAt(slot);
        if (GraphRecord* g = Graph(handle)) FreeGraph(handle, g);
    }
    // The stores go last, after every record has given back its references.
    DestroyAllSurfaceData();
    AddLogText("グラフィック管理系の終了処理は正常に終了しました\n");
}

void InstallDefaultRestoreCallback() { SetGraphRestoreCallback(nullptr); }

// The warm-up drawing needs drawing; it is filled in with the drawing work.
void WarmUpDrawing() {}

// Goes through DiscardGraph, so nothing is freed while a screen is locked.
void DeleteAllGraphs() { DiscardAllGraphs(0); }

// Optionally makes an edge-filled copy, optionally keys by the top-left pixel, then creates the
// record and copies the pixels in. The global transparent key is saved and restored around this,
// because CreateGraphRecord reads it. For example, a top-left pixel of 0xFF102030 sets the key to
// (0x10, 0x20, 0x30) only for this creation.
int CreateGraphFromImage(const BaseImage* image, const BaseImage* alpha, bool textureWish, bool mirror) {
    if (!image || !image->pixels) return -1;
    BaseImage filled{};
    if (g_settings.edgeFill) {
        // If edge filling fails, -1 is returned before anything is allocated.
        if (!MakeEdgeFilledCopy(image, &filled)) return -1;
        image = &filled;
    }
    const uint32_t savedKey = GetTransparentColorValue();
    if (g_settings.transparentFromImage) {
        const uint32_t p = GetBaseImagePixel(image, 0, 0);
        SetTransparentColor((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    const bool withAlpha = alpha && alpha->pixels;
    // After edge filling, alpha and palette are judged on the 32-bit copy, not on the caller's
    // picture.
    int graph = CreateGraphRecord(image->width, image->height, textureWish, HasAlpha(image, alpha),
                                  IsPaletteImage(image, alpha));
    if (graph != -1 && CopyImageToGraph(graph, image, withAlpha ? alpha : nullptr, 0, 0, mirror, nullptr) != 0) {
        DiscardGraph(graph, 0);
        graph = -1;
    }
    // The mirroring is recorded so that a restore decodes the file the same way.
    if (graph != -1) Graph(graph)->mirror = mirror;
    if (g_settings.transparentFromImage)
        SetTransparentColor((savedKey >> 16) & 0xFF, (savedKey >> 8) & 0xFF, savedKey & 0xFF);
    // filled is zero-initialised when no edge fill was made.
    ReleaseBaseImage(filled);
    return graph;
}

// Writes the picture into this graphic's rectangle of its store: at the store position of
// parts[0], width × height pixels, read from (sourceX, sourceY) in the picture. The file name is
// recorded only after the pixels were written.
int CopyImageToGraph(int graph, const BaseImage* image, const BaseImage* alpha, int sourceX, int sourceY, bool,
                     const char* fileName) {
    GraphRecord* g = Graph(graph);
    if (!g || !image || !image->pixels) return -1;
    int store = -1, x = 0, y = 0;
    // A false result means the back end has no such record.
    if (!GetSurface2D(g->parts[0], nullptr, nullptr, &x, &y, &store)) return -1;
    MemImg* pixels = SurfaceDataImage(store);
    if (!pixels) return -1;
    if (SetMemImgFromBaseImage(image, alpha, pixels, x, y, g->width, g->height, sourceX, sourceY, false) != 0)
        return -1;
    if (fileName) SetGraphFileName(g, fileName);
    return 0;
}

int BltBmpToDivGraph(const BaseImage* image, const BaseImage* alpha, int count, int across, int down, int cellWidth,
                     int cellHeight, const int* graphs, bool mirror) {
    // Copies the picture into existing cells in the same order and column direction as
    // DivideGraph, so cells made mirrored get their matching rectangles again.
    if (!ValidDivision(count, across, down, cellWidth, cellHeight, graphs)) return -1;
    // Every cell is checked before the first is written: all or nothing.
    for (int i = 0; i < count; ++i) {
        if (!Graph(graphs[i])) return -1;
    }
    int done = 0;
    for (int r = 0; r < down && done < count; ++r) {
        // done advances in the inner loop, so it counts cells across both loops and indexes
        // graphs.
        for (int c = 0; c < across && done < count; ++c, ++done) {
            const int x = (mirror ? across - 1 - c : c) * cellWidth;
            if (CopyImageToGraph(graphs[done], image, alpha, x, r * cellHeight, mirror, nullptr) != 0) return -1;
        }
    }
    return 0;
}

int GraphSurfaceData(int graph) {
    const GraphRecord* g = Graph(graph);
    int store = -1;
    // Returns the store behind parts[0], or -1 for a dead handle.
    if (!g || !GetSurface2D(g->parts[0], nullptr, nullptr, nullptr, nullptr, &store)) return -1;
    return store;
}

void GraphStorePosition(int graph, int* x, int* y) {
    const GraphRecord* g = Graph(graph);
    // Gives the graphic's position within its store, or 0,0 when the handle is dead. Either out
    // pointer may be null.
    if (!g || !GetSurface2D(g->parts[0], nullptr, nullptr, x, y, nullptr)) {
        if (x) *x = 0;
        if (y) *y = 0;
    }
}

// Marks every live record and returns how many there are.
int MarkAllGraphsForRestore() {
    int live = 0;
    for (int slot = 0; slot < g_graphHandles.Watermark(); ++slot) {
        if (GraphRecord* g = Graph(g_graphHandles.HandleAt(slot))) {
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

// Decodes files again for every marked record, with one cache for the whole pass, and then returns
// to the data folder that was current before.
void ReloadGraphsFromFiles() {
    AddLogText("グラフィックを復帰します\n");
    char saved[260];
    // A folder that cannot be remembered could not be returned to: then no
    // folder is changed and nothing is reloaded.
    if (GetCurrentDataDirectory(saved) != 0) return;
    ReloadCache cache;
    for (int slot = 0; slot < g_graphHandles.Watermark(); ++slot) {
        GraphRecord* g = Graph(g_graphHandles.HandleAt(slot));
        if (!g || !g->needsRestore) continue;
        ReloadOne(g, cache);
        // The flag is cleared even when the record was skipped or its decode failed, so it is not
        // tried again until marked anew.
        g->needsRestore = 0;
    }
    ReleaseBaseImage(cache.image);
    ReleaseBaseImage(cache.alpha);
    SetCurrentDataDirectory(saved);
}

void ResetGraphicsForTests() { g_settings = CreationSettings{}; }
// Hands the settings reset to TestReset, so tests start from the default creation settings.
const TestReset kTestReset{ResetGraphicsForTests};

}  // namespace qv

using qv::AddLogFormatLine;
using qv::Graph;
using qv::GraphRecord;

// noTexture is inverted into a texture wish: 0 asks for a texture.
int LoadGraphFromFile(const char* fileName, int noTexture) {
    return qv::LoadGraph(qv::FileSource(fileName), noTexture == 0, false);
}

// Same as LoadGraphFromFile, with the picture mirrored.
int LoadMirroredGraphFromFile(const char* fileName, int noTexture) {
    return qv::LoadGraph(qv::FileSource(fileName), noTexture == 0, true);
}

// Returns 0 on success and fills graphs with count cell handles.
int LoadDivGraphFromFile(const char* fileName, int count, int across, int down, int cellWidth, int cellHeight,
                         int* graphs, int noTexture) {
    return qv::LoadDivGraph(qv::FileSource(fileName), count, across, down, cellWidth, cellHeight, graphs,
                            noTexture == 0, false);
}

int LoadMirroredDivGraphFromFile(const char* fileName, int count, int across, int down, int cellWidth, int cellHeight,
                                 int* graphs, int noTexture) {
    return qv::LoadDivGraph(qv::FileSource(fileName), count, across, down, cellWidth, cellHeight, graphs,
                            noTexture == 0, true);
}

// The alpha data is used only when it is non-null and its size is positive.
int LoadGraphFromMemory(const void* data, int size, const void* alphaData, int alphaSize, int noTexture) {
    return qv::LoadGraph(qv::MemorySource(data, size, alphaData, alphaSize), noTexture == 0, false);
}

int LoadMirroredGraphFromMemory(const void* data, int size, const void* alphaData, int alphaSize, int noTexture) {
    return qv::LoadGraph(qv::MemorySource(data, size, alphaData, alphaSize), noTexture == 0, true);
}

int LoadDivGraphFromMemory(const void* data, int size, const void* alphaData, int alphaSize, int count, int across,
                           int down, int cellWidth, int cellHeight, int* graphs, int noTexture) {
    return qv::LoadDivGraph(qv::MemorySource(data, size, alphaData, alphaSize), count, across, down, cellWidth,
                            cellHeight, graphs, noTexture == 0, false);
}

int LoadMirroredDivGraphFromMemory(const void* data, int size, const void* alphaData, int alphaSize, int count,
                                   int across, int down, int cellWidth, int cellHeight, int* graphs, int noTexture) {
    return qv::LoadDivGraph(qv::MemorySource(data, size, alphaData, alphaSize), count, across, down, cellWidth,
                            cellHeight, graphs, noTexture == 0, true);
}

// An unregistered resource gives an empty source, so -1 comes back without a log line.
int LoadGraphFromResource(int resourceId, int noTexture) {
    return qv::LoadGraph(qv::ResourceSource(resourceId), noTexture == 0, false);
}

int LoadMirroredGraphFromResource(int resourceId, int noTexture) {
    return qv::LoadGraph(qv::ResourceSource(resourceId), noTexture == 0, true);
}

int LoadDivGraphFromResource(int resourceId, int count, int across, int down, int cellWidth, int cellHeight,
                             int* graphs, int noTexture) {
    return qv::LoadDivGraph(qv::ResourceSource(resourceId), count, across, down, cellWidth, cellHeight, graphs,
                            noTexture == 0, false);
}

int LoadMirroredDivGraphFromResource(int resourceId, int count, int across, int down, int cellWidth, int cellHeight,
                                     int* graphs, int noTexture) {
    return qv::LoadDivGraph(qv::ResourceSource(resourceId), count, across, down, cellWidth, cellHeight, graphs,
                            noTexture == 0, true);
}

// A soft image is borrowed without a separate alpha image.
int CreateGraphFromSoftImage(int softImage, int noTexture) {
    return qv::LoadGraph(qv::ImageSource(qv::GetSoftImageBase(softImage), nullptr), noTexture == 0, false);
}

int CreateMirroredGraphFromSoftImage(int softImage, int noTexture) {
    return qv::LoadGraph(qv::ImageSource(qv::GetSoftImageBase(softImage), nullptr), noTexture == 0, true);
}

int CreateDivGraphFromSoftImage(int softImage, int count, int across, int down, int cellWidth, int cellHeight,
                                int* graphs, int noTexture) {
    return qv::LoadDivGraph(qv::ImageSource(qv::GetSoftImageBase(softImage), nullptr), count, across, down,
                            cellWidth, cellHeight, graphs, noTexture == 0, false);
}

int CreateMirroredDivGraphFromSoftImage(int softImage, int count, int across, int down, int cellWidth,
                                        int cellHeight, int* graphs, int noTexture) {
    return qv::LoadDivGraph(qv::ImageSource(qv::GetSoftImageBase(softImage), nullptr), count, across, down,
                            cellWidth, cellHeight, graphs, noTexture == 0, true);
}

// textureWish is passed directly here, not inverted as noTexture is elsewhere. The pictures are
// borrowed unless mirroring makes copies.
int CreateDivGraphFromGraphImage(const BaseImage* image, const BaseImage* alpha, int count, int across, int down,
                                 int cellWidth, int cellHeight, int* graphs, int textureWish, int mirror) {
    return qv::LoadDivGraph(qv::ImageSource(image, alpha), count, across, down, cellWidth, cellHeight, graphs,
                            textureWish != 0, mirror != 0);
}

// A rectangle of the parent that shares its store. It copies the parent's flags, file information
// and mirroring, and offsets sourceX and sourceY so a restore finds the right part of the file.
int CreateSubGraph(int x, int y, int width, int height, int parent) {
    if (!qv::CreationAllowed()) return -1;
    GraphRecord* p = Graph(parent);
    if (!p) return -1;
    // A rectangle that starts outside the parent or has no size never reaches the back end.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x >= p->width || y >= p->height) return -1;
    // Compared as remaining room, so that a huge size cannot overflow the sum.
    if (width > p->width - x) width = p->width - x;
    // For example, with a parent 100 wide, x = 90 and width = 50, the width becomes 10.
    if (height > p->height - y) height = p->height - y;
    int store = -1, storeX = 0, storeY = 0;
    // The parent may itself be a sub-graphic. Its store position is added, so a child at x = 8 of
    // a parent at store x = 32 lands at 40.
    if (!qv::GetSurface2D(p->parts[0], nullptr, nullptr, &storeX, &storeY, &store)) return -1;

    GraphRecord* g = nullptr;
    const int handle = qv::g_graphHandles.Alloc(&g);
    if (handle == -1) return -1;
    g->handle = handle;
    g->width = width;
    g->height = height;
    g->flags = p->flags;
    g->mirror = p->mirror;
    g->movie = p->movie;
    g->forcedAlphaSetting = p->forcedAlphaSetting;
    std::memcpy(g->fileName, p->fileName, sizeof g->fileName);
    std::memcpy(g->directory, p->directory, sizeof g->directory);
    g->sourceX = p->sourceX + x;
    g->sourceY = p->sourceY + y;
    const int surface = qv::AddSharedPart(width, height, storeX + x, storeY + y, store);
    if (surface == -1) {
        AddLogFormatLine("グラフィックの派生に失敗しました終了します");
        // The slot goes back on failure; AddSharedPart has already returned its store reference.
        qv::g_graphHandles.Free(handle);
        return -1;
    }
    g->parts[0] = surface;
    g->partCount = 1;
    return handle;
}

// Sides must lie from 1 to maxSide. Alpha comes from the blankAlpha setting, and the graphic is
// never treated as palette data. No file name is recorded, so a restore skips it.
int CreateBlankGraph(int width, int height, int noTexture) {
    if (!qv::CreationAllowed()) return -1;
    if (width <= 0 || height <= 0 || width > qv::GetImageLimits().maxSide || height > qv::GetImageLimits().maxSide)
        return -1;
    return qv::CreateGraphRecord(width, height, noTexture == 0, qv::g_settings.blankAlpha, false);
}

// While a screen is locked, nothing is freed and 0 is returned.
int DiscardGraph(int graph, int logFlag) {
    if (qv::IsScreenLocked()) return 0;
    GraphRecord* g = Graph(graph);
    if (!g) return -1;
    if (logFlag) AddLogFormatLine("グラフィック %s の削除", g->fileName);
    qv::FreeGraph(graph, g);
    return 0;
}

int DeleteGraph(int graph) { return DiscardGraph(graph, 0); }

// HandleAt gives -1 for empty slots. Each discard goes through DiscardGraph and its locked-screen
// rule.
int DiscardAllGraphs(int logFlag) {
    for (int slot = 0; slot < qv::g_graphHandles.Watermark(); ++slot) {
        const int handle = qv::g_graphHandles.HandleAt(slot);
        if (handle != -1) DiscardGraph(handle, logFlag);
    }
    return 0;
}

int GetGraphSize(int graph, int* width, int* height) {
    // The front screen and back buffer report the screen size instead of a record's size.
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

// The new picture, and its alpha image when decoded with one, must match the graphic's size
// exactly; otherwise -1 is returned without a log line and the graphic is unchanged. For example,
// a 64×33 picture for a 64×32 graphic is refused. On success the graphic's handle is returned.
int ReloadGraphFromFile(const char* fileName, int graph, int mirror) {
    GraphRecord* g = Graph(graph);
    if (!g || !fileName) return -1;
    BaseImage image{}, alpha{};
    const int loaded = qv::LoadGraphImageFromFile(fileName, &image, &alpha, mirror != 0);
    int result = -1;
    if (loaded == -1) {
        AddLogFormatLine("右記のグラフィックファイルのリロードに失敗しました：%s", fileName);
    } else if (image.width == g->width && image.height == g->height &&
               (loaded != 0 || (alpha.width == g->width && alpha.height == g->height))) {
        if (qv::CopyImageToGraph(graph, &image, loaded == 0 ? &alpha : nullptr, 0, 0, mirror != 0, nullptr) == 0) {
            qv::KeyFromImage(graph, image);
            // The file name is cleared so that a later restore does not overwrite these pixels
            // with the old file.
            g->fileName[0] = 0;
            result = graph;
        }
    }
    qv::ReleaseBaseImage(image);
    qv::ReleaseBaseImage(alpha);
    return result;
}

int ReloadDivGraphFromFile(const char* fileName, int count, int across, int down, int cellWidth, int cellHeight,
                           const int* graphs, int mirror) {
    // The grid must fit inside the picture, and inside the alpha image when there is one. For
    // example, 4 cells of width 16 need a width of at least 64. Returns 0 on success.
    if (!fileName || !qv::ValidDivision(count, across, down, cellWidth, cellHeight, graphs)) return -1;
    BaseImage image{}, alpha{};
    const int loaded = qv::LoadGraphImageFromFile(fileName, &image, &alpha, mirror != 0);
    int result = -1;
    if (loaded == -1) {
        AddLogFormatLine("右記のグラフィックファイルのリロードに失敗しました：%s", fileName);
    } else if (qv::CoversGrid(image, across, down, cellWidth, cellHeight) &&
               (loaded != 0 || qv::CoversGrid(alpha, across, down, cellWidth, cellHeight))) {
        result = qv::BltBmpToDivGraph(&image, loaded == 0 ? &alpha : nullptr, count, across, down, cellWidth,
                                      cellHeight, graphs, mirror != 0);
        // Cells share their store: keying one keys them all.
        if (result == 0) qv::KeyFromImage(graphs[0], image);
        // Every cell's name is cleared so a restore leaves the new pixels alone.
        for (int i = 0; result == 0 && i < count; ++i)
            if (GraphRecord* cell = Graph(graphs[i])) cell->fileName[0] = 0;
    }
    qv::ReleaseBaseImage(image);
    qv::ReleaseBaseImage(alpha);
    return result;
}

int SetUseTextures(int flag) {
    // Each setter below changes only graphics created afterwards.
    qv::g_settings.textureUse = flag != 0;
    return 0;
}
int SetGraphCreationDepth(int bits) {
    // Only 0 (automatic), 16 and 32 are accepted.
    if (bits != 0 && bits != 16 && bits != 32) return -1;
    qv::g_settings.bitDepth = bits;
    return 0;
}
int SetDrawableGraphCreation(int flag, int withAlpha) {
    // Drawable targets skip alpha test and forced alpha in CreateGraphRecord.
    qv::g_settings.drawTarget = flag != 0;
    qv::g_settings.drawTargetAlpha = withAlpha != 0;
    return 0;
}
int SetGraphAlphaTest(int flag) {
    qv::g_settings.alphaTest = flag != 0;
    return 0;
}
int SetGraphSystemMemory(int flag) {
    qv::g_settings.systemMemory = flag != 0;
    return 0;
}
int SetUnmanagedTextures(int flag) {
    qv::g_settings.unmanaged = flag != 0;
    return 0;
}
int SetForcedAlpha(int flag) {
    // Stored unchanged, because CreateGraphRecord treats the value 1 specially.
    qv::g_settings.forcedAlpha = flag;
    return 0;
}
int SetTransparentColorFromImage(int flag) {
    // Read by CreateGraphFromImage and by reloads through KeyFromImage.
    qv::g_settings.transparentFromImage = flag != 0;
    return 0;
}
int SetEdgeFill(int flag) {
    // Makes CreateGraphFromImage work on a 32-bit edge-filled copy.
    qv::g_settings.edgeFill = flag != 0;
    return 0;
}
int SetBlankGraphAlpha(int flag) {
    // Decides whether CreateBlankGraph asks for an alpha channel.
    qv::g_settings.blankAlpha = flag != 0;
    return 0;
}
