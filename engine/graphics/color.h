// Colours of the current screen: the colour values the program passes to
// drawing functions (MakeColor, GetColorComponents) and the transparent
// colour. The pixel formats beneath them are the renderer's (pixel_format.h).
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "render/pixel_format.h"

namespace qv {

// The colour data that MakeColor packs into: the screen's, or in software
// rendering the renderer's format of the graphics colour depth.
const ColorData& GetDrawColorData();

// The transparent colour as 0x00RRGGBB; black after graphics initialisation.
uint32_t GetTransparentColorValue();
void ResetTransparentColor();

}  // namespace qv
