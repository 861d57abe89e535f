// Chip maps: a grid of values, each naming one of a set of equally sized
// graphics (chips), drawn cell by cell in one call. Values that name no chip
// and chips that are no valid graphic leave their cells empty. Only the cells
// that reach into the draw area are visited, so a huge map costs no more
// than the part of it that shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "QvLib.h"
#include "graphics/draw_calls.h"
#include "graphics/graph_handles.h"
#include "graphics/masks.h"
#include "render/blit.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/mem_image.h"
#include "render/present.h"

namespace qv {

namespace {

// A position this far out lies outside every image; positions are kept
// within it so that a cell's position plus its size stays inside int.
constexpr int64_t kFar = int64_t(1) << 30;

int Placed(int64_t position) { return int(std::clamp(position, -kFar, kFar)); }

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The cells [first, last) of count cells of `size` pixels from `start` that
// reach into the pixels [low, high).
void VisibleCells(int64_t start, int size, int count, int low, int high, int* first, int* last) {
    *first = int(std::clamp<int64_t>(FloorDiv(low - start, size), 0, count));
    *last = int(std::clamp<int64_t>(FloorDiv(int64_t(high) - 1 - start, size) + 1, 0, count));
}

// The chip a map value names, as a view of at most the cell's size; kept
// while the next cells name the same chip.
class ChipView {
public:
    ChipView(const int* chips, int count, int width, int height)
        : chips_(chips), count_(count), width_(width), height_(height) {}
    ChipView(const ChipView&) = delete;
    ChipView& operator=(const ChipView&) = delete;
    ~ChipView() { ReleaseMemImg(&view_); }

    // Null for a value outside the chip table or a chip that is no graphic.
    const MemImg* For(int value) {
        if (value == value_) return valid_ ? &view_ : nullptr;
        ReleaseMemImg(&view_);
        value_ = value;
        valid_ = false;
        if (value < 0 || value >= count_) return nullptr;
        MemImg whole;
        if (!MakeGraphView(chips_[value], &whole)) return nullptr;
        valid_ = MakeSubMemImg(&view_, &whole, 0, 0, std::min(width_, whole.width),
                               std::min(height_, whole.height)) == 0;
        ReleaseMemImg(&whole);
        return valid_ ? &view_ : nullptr;
    }

private:
    const int* chips_;
    int count_, width_, height_;
    int value_ = -1;
    bool valid_ = false;
    MemImg view_;
};

}  // namespace

}  // namespace qv

int DrawChipMap(int x, int y, int across, int down, const int* map, int pitch, int chipCount, const int* chips,
                int transparent) {
    if (qv::IsScreenLocked() || qv::Draw().areaEmpty) return 0;
    if (!chips || chipCount <= 0) return -1;
    const qv::GraphRecord* first = qv::Graph(chips[0]);
    if (!first) return -1;
    const int width = first->width, height = first->height;
    WaitWhileInactive();
    if (across <= 0 || down <= 0) return 0;
    if (!map) return -1;

    const qv::PixelRect reach{x, y, qv::Placed(x + int64_t(across) * width), qv::Placed(y + int64_t(down) * height)};
    const qv::PixelRect area = qv::Draw().area;
    int firstColumn, lastColumn, firstRow, lastRow;
    qv::VisibleCells(x, width, across, area.left, area.right, &firstColumn, &lastColumn);
    qv::VisibleCells(y, height, down, area.top, area.bottom, &firstRow, &lastRow);

    qv::MemImg target;
    if (!qv::MakeTargetView(&target)) return -1;
    const bool masked = qv::MaskDrawing();
    if (masked) qv::MaskBeforeDraw(reach);
    const qv::DrawState& s = qv::Draw();
    qv::ChipView chip(chips, chipCount, width, height);
    for (int row = firstRow; row < lastRow; ++row) {
        const int* values = map + ptrdiff_t(row) * pitch;
        const int top = qv::Placed(y + int64_t(row) * height);
        for (int column = firstColumn; column < lastColumn; ++column) {
            const qv::MemImg* source = chip.For(values[column]);
            if (!source) continue;
            const qv::MemImg* blend =
                s.blendGraph != -1 && qv::BlendImageFits(s.blendImage, source) ? s.blendImage : nullptr;
            qv::DrawMemImg(&target, source, qv::Placed(x + int64_t(column) * width), top, transparent != 0, blend);
        }
    }
    qv::ReleaseMemImg(&target);
    if (masked) qv::MaskAfterDraw();
    if (s.target == qv::kFrontScreen) {
        qv::PixelRect shown = reach;
        if (qv::ClipRect(&shown, area)) qv::UpdateWindowRect(shown);
    }
    return 0;
}

int DrawChipMapRegion(int mapWidth, int mapHeight, const int* map, int chipCount, const int* chips, int transparent,
                      int firstX, int firstY, int across, int down, int x, int y) {
    if (!chips || chipCount <= 0) return -1;
    const qv::GraphRecord* first = qv::Graph(chips[0]);
    if (!first) return -1;
    const int width = first->width, height = first->height;
    // The window is cut to the map: past its right and bottom edges, and
    // before its first column and row, where the drawing moves along by the
    // cells cut away.
    int64_t cellsAcross = across, cellsDown = down, left = x, top = y, column = firstX, row = firstY;
    cellsAcross = std::min(cellsAcross, int64_t(mapWidth) - column);
    cellsDown = std::min(cellsDown, int64_t(mapHeight) - row);
    if (column < 0) {
        left -= column * width;
        cellsAcross += column;
        column = 0;
    }
    if (row < 0) {
        top -= row * height;
        cellsDown += row;
        row = 0;
    }
    // A window with nothing of the map in it draws nothing, but the call
    // still answers as a drawing call does.
    const bool empty = cellsAcross <= 0 || cellsDown <= 0;
    const int* origin = empty || !map ? map : map + column + ptrdiff_t(mapWidth) * row;
    return DrawChipMap(qv::Placed(left), qv::Placed(top), empty ? 0 : int(cellsAcross), empty ? 0 : int(cellsDown),
                       origin, mapWidth, chipCount, chips, transparent);
}
