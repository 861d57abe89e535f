/*
 * Routes libpng's messages to the engine's library message channel and its memory through the
 * engine allocator.
 */
#include "graphics/png_library.h"

#include "core/memory.h"
#include "graphics/base_image.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvUseCLib";
}

void PngError(png_structp png, png_const_charp message) {
    SendLibraryMessage("libpng error: ", message);
    // Never returns; libpng jumps back to the setjmp its caller set before decoding or writing.
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) { SendLibraryMessage("libpng warning: ", message); }

png_voidp PngAlloc(png_structp, png_alloc_size_t size) { return QV_ALLOC(size); }
void PngFree(png_structp, png_voidp block) { FreeMemory(block); }

}  // namespace qv
