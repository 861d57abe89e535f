// Masks as the rest of the engine sees them: the guard every draw call puts
// around its drawing while masking is on, the mask buffer for text, and the
// module's start and end with graphics.
#pragma once

#include "render/mask_screen.h"
#include "render/pixel_format.h"

namespace qv {

// The mask screen exists and is in use. The drawing calls test only this
// before anything else of the mask, so drawing without a mask costs one branch.
extern bool g_maskDrawing;
inline bool MaskDrawing() { return g_maskDrawing; }

// Before a draw call touches the target: keeps the target's pixels in the
// rectangle the call can reach (cut to the draw area and the mask screen).
void MaskBeforeDraw(const PixelRect& reach);
// After the draw: every kept pixel whose mask byte blocks drawing goes back.
void MaskAfterDraw();

// The mask buffer, remade first when the screen was rebuilt since; false
// when there is no mask screen.
bool GetMaskScreenBits(MaskBits* bits);

// With graphics: the mask table emptied at start; every mask and the mask
// screen deleted at the end.
void StartMasks();
void EndMasks();

}  // namespace qv
