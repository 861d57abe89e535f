// The field events: the fixed happenings of the dungeon, each tied to a cell.
#pragma once

#include "scenes.h"

namespace vorlindo {

// The hero faces a side with a facing event: decided by floor, x, y and direction.
Outcome RunFacingEvent();
// The hero stands on a cell with a cell event: decided by floor, x and y.
Outcome RunCellEvent();
// The hero at home: HP and MP restored, and out again only when the player says so.
Outcome RestAtHome();

}  // namespace vorlindo
