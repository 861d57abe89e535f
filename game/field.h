// The dungeon field: the map, the first-person view and the dungeon screen
// that the field, its events and battles draw in every frame.
#pragma once

#include <cstdint>

#include "state.h"

namespace vorlindo {

// A map cell's word: bit d open toward direction d, bit 4 + d a facing event
// toward d, bit 8 an event on stepping onto the cell.
constexpr uint32_t OpenBit(int direction) { return 1u << direction; }
constexpr uint32_t FacingEventBit(int direction) { return 1u << (4 + direction); }
constexpr uint32_t kCellEventBit = 1u << 8;

// The field reads a working copy of the constant map, made at every field start.
void CopyInitialMap();
// The working map's word for a cell of a floor; 0 (closed, no events) off the floor.
uint32_t CellAt(int floor, int x, int y);
uint32_t CellUnderHero();

// The world offset of the cell `right` to the hero's right and `back` behind
// (negative: ahead), for a hero facing `direction`.
struct CellOffset {
    int x;
    int y;
};
CellOffset RelativeCell(int right, int back, int direction);

// The wall pieces of the view: 1 the walls two steps away, 2 one step away,
// 3 the hero's own cell.
enum ViewPiece { kA1, kB1, kC1, kD1, kA2, kB2, kC2, kD2, kE2, kA3, kB3, kC3, kViewPieceCount };

// The pieces whose walls are closed, far ones first; the count.
int VisibleViewPieces(const FieldPosition& position, ViewPiece pieces[kViewPieceCount]);

// The bar's width in pixels for a value out of its maximum (full: 250).
int BarWidth(int32_t value, int32_t maximum);

void LoadFieldPictures();
void DrawFieldScreen();

}  // namespace vorlindo
