// Soft images (handles of kind SoftImage) as the rest of the engine sees them:
// the base image behind a handle, and their release at engine end.
#pragma once

#include "QvLib.h"

namespace qv {

// The base image of a live soft image, or null.
BaseImage* GetSoftImageBase(int softImage);

void DeleteAllSoftImages();

}  // namespace qv
