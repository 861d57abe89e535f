// Image loading as the rest of the engine sees it: the decoder chain with the
// program's decoders, and loading a picture with its "_a" alpha companion.
#pragma once

#include <cstddef>

#include "QvLib.h"

namespace qv {

// The program's decoders in slot order, then BMP, JPEG, PNG, BGRA, TGA, DDS;
// each is tried after a rewind and a zero-fill. 0 at the first success, -1
// when none takes the data (nothing is logged; the caller does).
int DecodeImage(const StreamOperations* ops, void* stream, BaseImage* image);

// Decodes a data file into image, and its companion (the name with "_a"
// before the extension) into alpha when alpha is given. mirror reverses the
// rows of both. 0 when both decoded, 1 when only the image did, -1 when the
// image did not (alpha is then left empty too).
int LoadGraphImageFromFile(const char* fileName, BaseImage* image, BaseImage* alpha, bool mirror);
// The same over memory blocks; the alpha block is decoded only with loadAlpha.
int LoadGraphImageFromMemory(const void* data, size_t size, const void* alphaData, size_t alphaSize,
                             bool loadAlpha, BaseImage* image, BaseImage* alpha, bool mirror);

// The companion's name: "_a" inserted before the last "." of the whole name,
// or appended when there is none. False when it does not fit in outSize bytes.
bool MakeAlphaCompanionName(const char* fileName, char* out, size_t outSize);

void ResetImageDecodersForTests();

}  // namespace qv
