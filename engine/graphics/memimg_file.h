// Software images loaded from image files: the decoders of the graphics
// layer feed the renderer's in-memory pictures.
#pragma once

#include "render/mem_image.h"

namespace qv {

// Decodes an image file into a new image with extra buffers: kind -1 follows
// the screen, alpha follows the file, a palette is kept when asked and the
// file has one. The transparent colour is the engine's.
int LoadMemImgFromFile(const char* fileName, MemImg* image, int kind, bool palette);

}  // namespace qv
