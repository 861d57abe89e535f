// Flood fill of a software image: scan-line runs with a seed stack that grows
// as it must, so that no seed is ever dropped and every reachable pixel is
// filled however winding the region.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "QvLib.h"
#include "core/memory.h"
#include "render/blit.h"
#include "render/primitive_pixels.h"
#include "render/primitives.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvMemImgDrawFunction3";

struct Seed {
    int x, y;
};

// The seeds still to visit, in tracked memory.
class SeedStack {
public:
    SeedStack() { seeds_ = static_cast<Seed*>(QV_ALLOC(sizeof(Seed) * capacity_)); }
    SeedStack(const SeedStack&) = delete;
    SeedStack& operator=(const SeedStack&) = delete;
    ~SeedStack() { FreeMemory(seeds_); }

    bool ok() const { return seeds_ != nullptr; }
    bool empty() const { return count_ == 0; }
    Seed Pop() { return seeds_[--count_]; }
    // False when memory ran out.
    bool Push(int x, int y) {
        if (count_ == capacity_) {
            void* grown = QV_REALLOC(seeds_, sizeof(Seed) * capacity_ * 2);
            if (!grown) return false;
            seeds_ = static_cast<Seed*>(grown);
            capacity_ *= 2;
        }
        seeds_[count_++] = Seed{x, y};
        return true;
    }

private:
    size_t capacity_ = 1024;
    size_t count_ = 0;
    Seed* seeds_ = nullptr;
};

// Whether a pixel belongs to the region: the target colour, or (with a
// boundary) anything but the boundary and the fill colour, which marks the
// pixels already filled.
struct RegionTest {
    uint32_t mask;
    bool toBoundary;
    uint32_t target;   // the seed's colour
    uint32_t boundary;
    uint32_t fill;
    bool operator()(uint32_t pixel) const {
        pixel &= mask;
        return toBoundary ? pixel != boundary && pixel != fill : pixel == target;
    }
};

template <int Bytes>
void Fill(MemImg* image, const PixelRect& clip, int seedX, int seedY, uint32_t fillColor, const RegionTest& inRegion) {
    SeedStack stack;
    if (!stack.ok() || !stack.Push(seedX, seedY)) return;
    const ptrdiff_t pitch = image->body->pitch;
    const auto at = [&](int x, int y) { return image->pixels + ptrdiff_t(y) * pitch + ptrdiff_t(x) * Bytes; };
    while (!stack.empty()) {
        const Seed seed = stack.Pop();
        if (!inRegion(LoadPixel<Bytes>(at(seed.x, seed.y)))) continue;  // filled since it was pushed
        int left = seed.x;
        while (left > clip.left && inRegion(LoadPixel<Bytes>(at(left - 1, seed.y)))) --left;
        int right = seed.x;
        while (right + 1 < clip.right && inRegion(LoadPixel<Bytes>(at(right + 1, seed.y)))) ++right;
        for (int x = left; x <= right; ++x) StorePixel<Bytes>(at(x, seed.y), fillColor);
        // A new seed where each run of region pixels begins in the rows above and below.
        for (const int y : {seed.y - 1, seed.y + 1}) {
            if (y < clip.top || y >= clip.bottom) continue;
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                const bool in = inRegion(LoadPixel<Bytes>(at(x, y)));
                if (in && !inRun && !stack.Push(x, y)) return;
                inRun = in;
            }
        }
    }
}

}  // namespace

void PaintMemImg(MemImg* image, int x, int y, uint32_t fillColor, int64_t boundaryColor) {
    PixelRect clip;
    if (!primitive::Drawable(image) || !DrawClip(image, &clip) || !primitive::Inside(clip, x, y)) return;
    const bool is565 = image->body->kind == kMemImgColor16;
    const uint32_t mask = is565 ? 0xFFFFu : 0xFFFFFFu;
    const uint32_t seedColor = GetMemImgPixel(image, x, y) & mask;
    if (seedColor == (fillColor & mask)) return;
    const RegionTest inRegion{mask, boundaryColor != -1, seedColor, uint32_t(boundaryColor) & mask, fillColor & mask};
    if (!inRegion(seedColor)) return;
    if (is565) Fill<2>(image, clip, x, y, fillColor, inRegion);
    else Fill<4>(image, clip, x, y, fillColor, inRegion);
    MemImgPixelsChanged(image);
}

}  // namespace qv
