// Loading pictures into graphics as the rest of the engine sees it: writing a
// picture into existing cell graphics, and the default restore's reload.
#pragma once

#include "QvLib.h"

namespace qv {

// Writes the cells of an image into existing cell graphics.
int BltBmpToDivGraph(const BaseImage* image, const BaseImage* alpha, int count, int across, int down, int cellWidth,
                     int cellHeight, const int* graphs, bool mirror);

// The default restore after a device loss: reloads every marked graphic from
// the file it came from.
void ReloadGraphsFromFiles();

}  // namespace qv
