// What the drawing tests share: a started headless engine, graphics made with
// exact raw pixel values, and the raw pixels of graphics and screens read
// back through the pixel lock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "QvLib.h"
#include "engine_fixture.h"
#include "graphics/graph_handles.h"
#include "graphics/surface_data.h"
#include "render/draw_state.h"
#include "render/mem_image.h"

namespace drawtest {

// Raw pixels of one image, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    bool operator==(const Picture& other) const = default;
};

// The raw pixels of a graphic or screen (-2, -4), read through its lock.
inline Picture Read(int graph) {
    Picture out;
    EXPECT_EQ(GetGraphSize(graph, &out.width, &out.height), 0) << graph;
    int pitch = 0;
    void* pixels = nullptr;
    const ColorData* format = nullptr;
    if (LockGraph(graph, &pitch, &pixels, &format) != 0) {
        ADD_FAILURE() << "cannot lock " << graph;
        return out;
    }
    const int bytes = format->bytesPerPixel;
    out.pixels.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<uint8_t*>(pixels) + size_t(y) * pitch + size_t(x) * bytes, bytes);
            out.at(x, y) = v;
        }
    }
    UnlockGraph(graph);
    return out;
}

// Writes raw pixels into a graphic or screen through its lock.
inline void Write(int graph, const std::function<uint32_t(int x, int y)>& raw) {
    int w = 0, h = 0, pitch = 0;
    void* pixels = nullptr;
    const ColorData* format = nullptr;
    ASSERT_EQ(GetGraphSize(graph, &w, &h), 0);
    ASSERT_EQ(LockGraph(graph, &pitch, &pixels, &format), 0);
    const int bytes = format->bytesPerPixel;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t v = raw(x, y);
            std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * pitch + size_t(x) * bytes, &v, bytes);
        }
    }
    UnlockGraph(graph);
}

// A blank graphic (with an alpha channel when asked) holding the raw pixels,
// its run table and premultiplied copy rebuilt as a picture load would leave them.
inline int MakeGraph(int width, int height, const std::function<uint32_t(int x, int y)>& raw, bool alpha = false) {
    SetBlankGraphAlpha(alpha ? 1 : 0);
    const int graph = CreateBlankGraph(width, height, 0);
    SetBlankGraphAlpha(0);
    EXPECT_NE(graph, -1);
    if (graph == -1) return -1;
    Write(graph, raw);
    qv::RefreshMemImgAccelerators(qv::SurfaceDataImage(qv::GraphSurfaceData(graph)));
    return graph;
}

// A graphic the engine can draw into.
inline int MakeTarget(int width, int height) {
    SetDrawableGraphCreation(1, 0);
    const int graph = CreateBlankGraph(width, height, 0);
    SetDrawableGraphCreation(0, 0);
    EXPECT_NE(graph, -1);
    return graph;
}

inline qv::PixelRect Area() { return qv::Draw().area; }

// A started engine drawing into the back buffer of the screen mode asked for.
class DrawTest : public qvtest::HeadlessEngineTest {
protected:
    void Start(int width = 640, int height = 480, int bits = 16) {
        ASSERT_EQ(SetScreenMode(width, height, bits, 60), 0);
        ASSERT_EQ(InitEngine(), 0);
    }
};

}  // namespace drawtest

// Rectangles compare and print in the tests' messages.
namespace qv {
inline bool operator==(const PixelRect& a, const PixelRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
}  // namespace qv
