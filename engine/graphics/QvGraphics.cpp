// Graphic handles. Start-up and end hooks are here now; loading, dividing
// and deleting graphics are added by the graphics work, and until then
// loading reports failure with -1.
#include "graphics/QvGraphics.h"

#include "QvLib.h"

namespace qv {

void InstallDefaultRestoreCallback() {}
// The warm-up drawing needs drawable graphics; it is filled in with them.
void WarmUpDrawing() {}
void DeleteAllGraphs() {}
void DeleteAllSoftImages() {}

}  // namespace qv

int LoadGraphFromFile(const char* fileName, int) {
    if (!fileName) return -1;
    WaitWhileInactive();
    return -1;
}

int DeleteGraph(int) { return -1; }
