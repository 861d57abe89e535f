// Graphic handles as the rest of the engine sees them.
#pragma once

#include <cstdint>

#include "QvLib.h"

namespace qv {

// Graphics start and end (engine start and end).
void InitGraphicsHandles();
void EndGraphicsHandles();
void InstallDefaultRestoreCallback();
void WarmUpDrawing();
void DeleteAllGraphs();
void DeleteAllSoftImages();

// Makes a graphic of the image's size and copies the pixels in. -1 on failure.
int CreateGraphFromImage(const BaseImage* image, const BaseImage* alpha, bool textureWish, bool mirror);
// Writes the image's rectangle at (sourceX, sourceY), of the graphic's size,
// into the graphic's pixels and records the file name (null: keep it).
int CopyImageToGraph(int graph, const BaseImage* image, const BaseImage* alpha, int sourceX, int sourceY, bool mirror,
                     const char* fileName);
// Writes the cells of an image into existing cell graphics.
int BltBmpToDivGraph(const BaseImage* image, const BaseImage* alpha, int count, int across, int down, int cellWidth,
                     int cellHeight, const int* graphs, bool mirror);

// The pixel store behind a plain graphic and the graphic's place in it.
int GraphSurfaceData(int graph);
void GraphStorePosition(int graph, int* x, int* y);

// Device loss: marks every live graphic (the number of them is returned);
// the default restore reloads the marked ones from their files.
int MarkAllGraphsForRestore();
void ReloadGraphsFromFiles();
bool GraphNeedsRestore(int graph);

void ResetGraphicsForTests();

}  // namespace qv
