// The drawing front end as the rest of the engine sees it: graphics start and
// end, the draw target, and the pixels of graphics and targets as views the
// software renderer draws from and into. The draw state itself is the
// renderer's (render/draw_state.h); the public calls set it.
#pragma once

#include "render/display.h"
#include "render/mem_image.h"

namespace qv {

// Graphics start: the draw state back to its initial values, the front screen
// as target and all of it as draw area, no masks. Graphics end: the blend
// image, the masks and the mask screen go.
void StartDrawing();
void EndDrawing();

int GetDrawTarget();

// Stores the draw area (already inside the target), its float copy and
// whether it is empty.
void SetDrawArea(const PixelRect& area);

// A view of a graphic's rectangle in its pixel store, or of the draw target's
// pixels; the caller releases it with ReleaseMemImg. False, the view left
// uninitialised, for an invalid graphic or when the target has no pixels.
bool MakeGraphView(int graph, MemImg* view);
bool MakeTargetView(MemImg* view);

}  // namespace qv
