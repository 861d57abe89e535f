// Graphic handles as the rest of the engine sees them, and the graphic record
// with the creation settings that graph_loading.cpp shares.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/handle_tables.h"
#include "graphics/surface_data.h"

namespace qv {

// Graphics start and end (engine start and end).
void InitGraphicsHandles();
void EndGraphicsHandles();
void InstallDefaultRestoreCallback();
void WarmUpDrawing();

// Makes a graphic of the image's size and copies the pixels in. -1 on failure.
int CreateGraphFromImage(const BaseImage* image, const BaseImage* alpha, bool textureWish, bool mirror);
// Writes the image's rectangle at (sourceX, sourceY), of the graphic's size,
// into the graphic's pixels and records the file name (null: keep it).
int CopyImageToGraph(int graph, const BaseImage* image, const BaseImage* alpha, int sourceX, int sourceY, bool mirror,
                     const char* fileName);

// The pixel store behind a plain graphic and the graphic's place in it.
int GraphSurfaceData(int graph);
void GraphStorePosition(int graph, int* x, int* y);

// Device loss: marks every live graphic (the number of them is returned);
// the default restore (graph_loading.h) reloads the marked ones.
int MarkAllGraphsForRestore();
bool GraphNeedsRestore(int graph);

void ResetGraphicsForTests();

struct GraphRecord {
    HandleHeader header;
    int handle;
    GraphFormatFlags flags;
    int mirror;
    int forcedAlphaSetting;
    int parts[64];
    int partCount;
    char fileName[64];
    char directory[260];
    int sourceX, sourceY;
    int width, height;
    int movie;
    int needsRestore;
    void* frameImage;
};

inline GraphRecord* Graph(int handle) { return g_graphHandles.Get(handle); }

// Read whenever a graphic is made; reset when graphics start.
struct GraphCreationSettings {
    bool textureUse = true;
    int bitDepth = 0;  // 0: automatic
    bool drawTarget = false;
    bool drawTargetAlpha = false;
    bool alphaTest = true;
    bool systemMemory = false;
    bool unmanaged = false;
    int forcedAlpha = 0;
    bool transparentFromImage = false;
    bool edgeFill = false;
    bool blankAlpha = false;
};
extern GraphCreationSettings g_graphSettings;

// Records the file name and the current folder, so that a restore can find
// the file again; a name or folder that does not fit is not recorded at all.
void SetGraphFileName(GraphRecord* g, const char* fileName);

// Nothing is made before graphics start or while a screen is locked for
// direct access.
bool CreationAllowed();

}  // namespace qv
