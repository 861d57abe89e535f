// The standard pixel formats by name, for the tests of colours, pixel
// conversion and software images.
#pragma once

#include "render/pixel_format.h"

namespace qvtest {

inline const qv::ColorData& Standard(qv::StandardFormat format) { return qv::GetStandardColorData(format); }

}  // namespace qvtest
