// Loading pictures into graphics: from files, memory, resources and soft
// images, plain or mirrored, whole or divided into cells; reloading them.
#include "graphics/graph_loading.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/resources.h"
#include "graphics/base_image.h"
#include "graphics/graph_handles.h"
#include "graphics/image_loading.h"
#include "graphics/soft_images.h"
#include "graphics/surface_data.h"
#include "movie/movie.h"
#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv {

namespace {

// Where the pixels of a new graphic come from: a data file with its "_a"
// companion, image files in memory, or a picture decoded already. Every
// loading variant is one of these, plain or mirrored, whole or divided.
struct PictureSource {
    // A file name, when set, goes before memory data, and memory data goes before a decoded
    // picture; see OpenPicture.
    const char* fileName = nullptr;
    const void* data = nullptr;
    // A size of 0 or less means there is no memory data.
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
    const BitmapResource* resource = FindBitmapResource(resourceId);
    // OpenPicture then finds no picture, and LoadGraph returns -1 without a log line, because the
    // source has no file name.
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
    // Filled by the decoders or by mirroring, and released when the Picture goes.
    BaseImage ownImage{};
    BaseImage ownAlpha{};
    // Points at ownImage, or at the caller's picture when that is used unmirrored.
    const BaseImage* image = nullptr;
    const BaseImage* alpha = nullptr;  // null when there is none

    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() {
        ReleaseBaseImage(ownImage);
        ReleaseBaseImage(ownAlpha);
    }
};

// A mirrored copy, so that the caller's picture stays as it is.
bool MirroredCopy(const BaseImage& from, BaseImage* to) {
    to->color = from.color;
    // The source's pitch is kept, so the single memcpy of pitch times height rows fits the
    // allocation.
    if (!AllocateBaseImage(*to, from.width, from.height, from.pitch)) return false;
    std::memcpy(to->pixels, from.pixels, size_t(from.pitch) * size_t(from.height));
    return MirrorBaseImage(to) == 0;
}

// Decodes (or borrows) the source's picture, mirrored when asked. -1 when
// the source holds no picture; nothing is logged here.
int OpenPicture(const PictureSource& source, bool mirror, Picture* picture) {
    int loaded = -1;
    if (source.fileName) {
        loaded = LoadGraphImageFromFile(source.fileName, &picture->ownImage, &picture->ownAlpha, mirror);
    } else if (source.data && source.size > 0) {
        const bool withAlpha = source.alphaData && source.alphaSize > 0;
        loaded = LoadGraphImageFromMemory(source.data, size_t(source.size), source.alphaData,
                                          withAlpha ? size_t(source.alphaSize) : 0, withAlpha, &picture->ownImage,
                                          &picture->ownAlpha, mirror);
    } else if (source.image && source.image->pixels) {
        const bool withAlpha = source.alpha && source.alpha->pixels;
        if (!mirror) {
            picture->image = source.image;
            picture->alpha = withAlpha ? source.alpha : nullptr;
            return 0;
        }
        // On a failed copy, whatever was allocated is released by the Picture's destructor.
        if (!MirroredCopy(*source.image, &picture->ownImage)) return -1;
        if (withAlpha && !MirroredCopy(*source.alpha, &picture->ownAlpha)) return -1;
        loaded = withAlpha ? 0 : 1;
    }
    if (loaded == -1) return -1;
    picture->image = &picture->ownImage;
    picture->alpha = loaded == 0 ? &picture->ownAlpha : nullptr;
    return 0;
}

// Each new frame of a movie goes into the graphic that shows it.
void DeliverMovieFrame(int movie, void* argument) {
    // The graphic's handle travels in the argument pointer; a frame for a handle that is gone is
    // refused by CopyImageToGraph.
    const int graph = int(reinterpret_cast<intptr_t>(argument));
    if (const BaseImage* frame = MovieFrameImage(movie)) CopyImageToGraph(graph, frame, nullptr, 0, 0, false, nullptr);
}

// A file that is no picture may be a movie: a graphic of its frame size
// shows it, made in system memory at the screen's depth.
int LoadMovieGraph(const char* fileName) {
    int width = 0, height = 0;
    const int movie = OpenMovie(fileName, &width, &height, 0);
    if (movie == -1) {
        AddLogFormat("右記のグラフィックファイルのロードに失敗しました：%s \n", fileName);
        return -1;
    }
    // Saved and restored whole, so the caller's settings are unchanged whatever happens in
    // between.
    const GraphCreationSettings saved = g_graphSettings;
    g_graphSettings.systemMemory = true;
    g_graphSettings.unmanaged = true;
    g_graphSettings.bitDepth = 0;
    const BaseImage* frame = MovieFrameImage(movie);
    // A movie with no frame yet cannot be sized, and counts as a failure.
    const int graph = frame ? CreateGraphFromImage(frame, nullptr, false, false) : -1;
    g_graphSettings = saved;
    if (graph == -1) {
        AddLogFormatLine("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s", fileName);
        DiscardMovie(movie);
        return -1;
    }
    SetGraphFileName(Graph(graph), fileName);
    // Records the movie, so that DiscardGraph closes it with the graphic.
    Graph(graph)->movie = movie;
    SetMovieFrameDelivery(movie, DeliverMovieFrame, reinterpret_cast<void*>(intptr_t(graph)));
    return graph;
}

int LoadGraph(const PictureSource& source, bool textureWish, bool mirror) {
    if (!CreationAllowed()) return -1;
    WaitWhileInactive();
    Picture picture;
    // Only a file source falls back to a movie; memory, resource and decoded sources simply give
    // -1.
    if (OpenPicture(source, mirror, &picture) != 0) {
        if (!source.fileName) return -1;
        // 0 means the file cannot be opened at all; it is opened here only to check that it
        // exists.
        const uint32_t file = OpenDataFile(source.fileName, 0);
        if (file == 0) {
            AddLogFormatLine("グラフィックファイル %s がありません", source.fileName);
            return -1;
        }
        CloseDataFile(file);
        return LoadMovieGraph(source.fileName);
    }
    const int graph = CreateGraphFromImage(picture.image, picture.alpha, textureWish, mirror);
    // The name is recorded so that a restore can reload the file.
    if (graph != -1 && source.fileName) SetGraphFileName(Graph(graph), source.fileName);
    return graph;
}

int DivideGraph(int whole, int count, int across, int down, int cellWidth, int cellHeight, int* graphs, bool mirror) {
    int made = 0;
    for (int r = 0; r < down && made < count; ++r) {
        for (int c = 0; c < across && made < count; ++c) {
            // Mirrored, each row is taken right to left. For example, with 4 across, cell c 0
            // starts at x 3 times cellWidth, matching the mirrored picture.
            const int x = (mirror ? across - 1 - c : c) * cellWidth;
            // Each cell shares the whole graphic's store. A cell that starts outside the picture
            // or has no size fails here.
            const int cell = CreateSubGraph(x, r * cellHeight, cellWidth, cellHeight, whole);
            if (cell == -1) {
                AddLogText("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                // On failure every cell made so far and the whole graphic are discarded; the
                // entries in graphs then name freed handles.
                for (int i = 0; i < made; ++i) DiscardGraph(graphs[i], 0);
                DiscardGraph(whole, 0);
                return -1;
            }
            graphs[made++] = cell;
        }
    }
    // The whole graphic goes even on success; the cells keep the shared store alive.
    DiscardGraph(whole, 0);
    return 0;
}

// A picture (or its alpha image) must cover the whole grid of cells.
bool CoversGrid(const BaseImage& image, int across, int down, int cellWidth, int cellHeight) {
    // Multiplied in 64 bits, so that large grids cannot overflow.
    return int64_t(image.width) >= int64_t(across) * cellWidth && int64_t(image.height) >= int64_t(down) * cellHeight;
}

bool ValidDivision(int count, int across, int down, int cellWidth, int cellHeight, const int* graphs) {
    // The cell positions must be computable in int.
    return graphs && count > 0 && across > 0 && down > 0 && cellWidth > 0 && cellHeight > 0 &&
           int64_t(across) * cellWidth <= INT32_MAX && int64_t(down) * cellHeight <= INT32_MAX;
}

int LoadDivGraph(const PictureSource& source, int count, int across, int down, int cellWidth, int cellHeight,
                 int* graphs, bool textureWish, bool mirror) {
    // While a screen is locked nothing can be made; saying so is the only
    // honest answer (an array of zeros would look like success).
    if (!ValidDivision(count, across, down, cellWidth, cellHeight, graphs) || !CreationAllowed()) return -1;
    WaitWhileInactive();
    Picture picture;
    if (OpenPicture(source, mirror, &picture) != 0) {
        // Only file sources are logged.
        if (source.fileName) AddLogFormatLine("右記のグラフィックファイルのロードに失敗しました：%s", source.fileName);
        return -1;
    }
    // The whole picture is mirrored already, which is why DivideGraph reverses the column order.
    const int whole = CreateGraphFromImage(picture.image, picture.alpha, textureWish, mirror);
    if (whole == -1) return -1;
    // Recorded on the whole graphic before it is divided, so every cell copies the name.
    if (source.fileName) SetGraphFileName(Graph(whole), source.fileName);
    return DivideGraph(whole, count, across, down, cellWidth, cellHeight, graphs, mirror);
}

// With "take the transparent colour from the image" on, a reload keys the
// graphic's pixels by the new picture's top-left colour.
void KeyFromImage(int graph, const BaseImage& image) {
    if (!g_graphSettings.transparentFromImage) return;
    MemImg* pixels = SurfaceDataImage(GraphSurfaceData(graph));
    // Palette stores are left alone.
    if (!pixels || pixels->body->usePalette) return;
    const uint32_t p = GetBaseImagePixel(&image, 0, 0);
    // The picture's top-left colour is packed into the store's own format, with alpha 0.
    pixels->body->transparentColor = PackColor(*pixels->body->colorData, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, 0);
    MemImgPixelsChanged(pixels);
}

// One reload: decode again only when the file, folder or mirroring changed.
struct ReloadCache {
    BaseImage image{};
    BaseImage alpha{};
    bool hasAlpha = false;
    bool valid = false;
    // Sized like the record's fields, so copied names always fit.
    char fileName[64] = "";
    char directory[260] = "";
    int mirror = 0;
};

void ReloadOne(GraphRecord* g, ReloadCache& cache) {
    // Graphics with no recorded file, and folders longer than 128 characters, are skipped.
    if (!g->fileName[0] || std::strlen(g->directory) > 128) return;
    const bool same = cache.valid && cache.mirror == g->mirror && std::strcmp(cache.fileName, g->fileName) == 0 &&
                      std::strcmp(cache.directory, g->directory) == 0;
    if (!same) {
        ReleaseBaseImage(cache.image);
        ReleaseBaseImage(cache.alpha);
        cache.valid = false;
        std::snprintf(cache.fileName, sizeof cache.fileName, "%s", g->fileName);
        std::snprintf(cache.directory, sizeof cache.directory, "%s", g->directory);
        cache.mirror = g->mirror;
        // The recorded folder is made current so that the relative file name resolves;
        // ReloadGraphsFromFiles puts the old folder back.
        SetCurrentDataDirectory(g->directory);
        const int loaded = LoadGraphImageFromFile(g->fileName, &cache.image, &cache.alpha, g->mirror != 0);
        // The cache keeps the new names but stays invalid, so the next graphic with the same name
        // tries the decode again.
        if (loaded == -1) return;
        cache.hasAlpha = loaded == 0;
        cache.valid = true;
    }
    if (!cache.valid) return;
    // The source offsets make each sub graphic or cell recopy its own rectangle from the one
    // cached picture.
    CopyImageToGraph(g->handle, &cache.image, cache.hasAlpha ? &cache.alpha : nullptr, g->sourceX, g->sourceY,
                     g->mirror != 0, nullptr);
}

}  // namespace

int BltBmpToDivGraph(const BaseImage* image, const BaseImage* alpha, int count, int across, int down, int cellWidth,
                     int cellHeight, const int* graphs, bool mirror) {
    if (!ValidDivision(count, across, down, cellWidth, cellHeight, graphs)) return -1;
    // Every cell is checked before the first is written: all or nothing.
    for (int i = 0; i < count; ++i) {
        if (!Graph(graphs[i])) return -1;
    }
    int done = 0;
    for (int r = 0; r < down && done < count; ++r) {
        // done counts the cells in the same row-by-row order that DivideGraph made them in.
        for (int c = 0; c < across && done < count; ++c, ++done) {
            const int x = (mirror ? across - 1 - c : c) * cellWidth;
            // The first failing copy ends the call with -1.
            if (CopyImageToGraph(graphs[done], image, alpha, x, r * cellHeight, mirror, nullptr) != 0) return -1;
        }
    }
    return 0;
}

void ReloadGraphsFromFiles() {
    AddLogText("グラフィックを復帰します\n");
    char saved[260];
    // A folder that cannot be remembered could not be returned to: then no
    // folder is changed and nothing is reloaded.
    if (GetCurrentDataDirectory(saved) != 0) return;
    // One cache serves the whole pass, so graphics in a row from the same file and mirroring are
    // decoded only once.
    ReloadCache cache;
    for (int slot = 0; slot < g_graphHandles.Watermark(); ++slot) {
        GraphRecord* g = Graph(g_graphHandles.HandleAt(slot));
        if (!g || !g->needsRestore) continue;
        ReloadOne(g, cache);
        // Cleared even when the reload was skipped or failed, so the next device loss starts
        // afresh.
        g->needsRestore = 0;
    }
    ReleaseBaseImage(cache.image);
    ReleaseBaseImage(cache.alpha);
    // The folder is put back only after every reload has run.
    SetCurrentDataDirectory(saved);
}

}  // namespace qv

using qv::AddLogFormatLine;
using qv::Graph;
using qv::GraphRecord;

int LoadGraphFromFile(const char* fileName, int noTexture) {
    // noTexture is inverted into the texture wish; the flag travels this way through every wrapper
    // below.
    return qv::LoadGraph(qv::FileSource(fileName), noTexture == 0, false);
}

int LoadMirroredGraphFromFile(const char* fileName, int noTexture) {
    return qv::LoadGraph(qv::FileSource(fileName), noTexture == 0, true);
}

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

int CreateGraphFromSoftImage(int softImage, int noTexture) {
    // A soft image with no base gives a source without a picture, and so -1.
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

int CreateDivGraphFromGraphImage(const BaseImage* image, const BaseImage* alpha, int count, int across, int down,
                                 int cellWidth, int cellHeight, int* graphs, int textureWish, int mirror) {
    return qv::LoadDivGraph(qv::ImageSource(image, alpha), count, across, down, cellWidth, cellHeight, graphs,
                            textureWish != 0, mirror != 0);
}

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
            // The name is cleared, so that a restore does not put the original file back over the
            // new pixels.
            g->fileName[0] = 0;
            result = graph;
        }
    }
    // Both images are released on every path; on failure they hold whatever the loader left.
    qv::ReleaseBaseImage(image);
    qv::ReleaseBaseImage(alpha);
    return result;
}

int ReloadDivGraphFromFile(const char* fileName, int count, int across, int down, int cellWidth, int cellHeight,
                           const int* graphs, int mirror) {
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
        // Names are cleared for the same reason as in ReloadGraphFromFile, and only after a
        // complete copy.
        for (int i = 0; result == 0 && i < count; ++i)
            if (GraphRecord* cell = Graph(graphs[i])) cell->fileName[0] = 0;
    }
    qv::ReleaseBaseImage(image);
    qv::ReleaseBaseImage(alpha);
    return result;
}
