// What the PNG decoder and writer both hand libpng: where its messages go,
// how its fatal errors jump back, and the tracked allocator for its memory.
#pragma once

#include <png.h>

namespace qv {

// A fatal error: the message goes to the debugger channel, then the long jump
// back to the caller's setjmp.
[[noreturn]] void PngError(png_structp png, png_const_charp message);
void PngWarning(png_structp png, png_const_charp message);
// libpng's own memory comes from the tracked allocator too, so it shows in
// the allocation trace and dump like the engine's.
png_voidp PngAlloc(png_structp png, png_alloc_size_t size);
void PngFree(png_structp png, png_voidp block);

}  // namespace qv
