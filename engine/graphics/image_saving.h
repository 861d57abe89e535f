// Image saving as the rest of the engine sees it: one entry that writes a
// base image as a file of a kind, the writers behind it, and the copy of a
// software image's rectangle that saving the screen starts from.
#pragma once

#include <cstdio>

#include "QvLib.h"
#include "render/mem_image.h"

namespace qv {

constexpr int kSaveBmp = 0;
constexpr int kSaveJpeg = 1;
constexpr int kSavePng = 2;

// Writes the image as a file of the kind (quality for JPEG, level for PNG):
// 0, or -1 with a log line and nothing left on disk.
int SaveImageFile(const char* fileName, const BaseImage* image, int kind, int quality, int level);

// The writers: the whole file into an open stdio file. -1 with a log line
// when memory or the library fails; write errors are the caller's to find.
// The image has been checked: pixels, 8, 16, 24 or 32 bits, a pitch that
// holds a row.
int WriteBmpImage(FILE* file, const BaseImage& image);
int WriteJpegImage(FILE* file, const BaseImage& image, int quality);
int WritePngImage(FILE* file, const BaseImage& image, int level);

// Row y of the image as red, green and blue bytes scaled to 0-255 (a 5:6:5
// white is 255, 255, 255), as JPEG and PNG files hold them; rgb holds
// width × 3 bytes.
void UnpackRowToRgb(const BaseImage& image, int y, uint8_t* rgb);

// The rectangle (inside the image) of a software image into a new base
// image of the screen's colour format. False, with the log line, when the
// buffer cannot be had.
bool CopyRectToBaseImage(const MemImg& image, const PixelRect& rect, BaseImage& out);

}  // namespace qv
