// Writing the finished pictures: opaque PNG through libpng, PNG with alpha
// through cairo's writer, JPEG through libjpeg. All give the same bytes for
// the same pixels on every run.
#pragma once

#include <cairo.h>

#include <string>

namespace assetgen {

bool WritePng(cairo_surface_t* picture, const std::string& path);
bool WriteJpeg(cairo_surface_t* picture, const std::string& path, int quality);

}  // namespace assetgen
