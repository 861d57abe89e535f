// Inside the blitters: the row-kernel functions behind RowKernel. The plain
// loops (blit_kernels.cpp) cover every case; the SSE2 loops
// (blit_kernels_sse2.cpp) take over the frequent ones and give the same
// results to the bit.
#pragma once

#include "render/blit.h"

namespace qv {

// How a kernel reads the source pixels.
enum class SourceForm {
    Plain,       // colour pixels without alpha
    Palette,     // indices into the kernel's palette
    Alpha,       // colour with alpha
    AlphaColor,  // an alpha source whose pixels are all drawn as opaque colour
};

// The kernel for the case the RowKernel's fields describe (they must be
// filled in already), reading the source as form, skipping transparent
// pixels when keyed.
RowKernel::Function PickRowKernel(const RowKernel& kernel, SourceForm form, bool keyed);

// The SSE2 kernel for the case, or null when there is none (or no SSE2).
RowKernel::Function PickSse2RowKernel(const RowKernel& kernel, SourceForm form, bool keyed);

// Tests compare the plain loops with the fast ones: off leaves only the
// plain loops (and the plain copy).
void SetFastRowKernelsForTests(bool enabled);

}  // namespace qv
