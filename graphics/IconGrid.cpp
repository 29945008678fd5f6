/*
 * Hands out icon places by walking a grid whose position is kept between calls, so the standing
 * icons should be given to Occupy before Next is first called.
 */
#include "graphics/IconGrid.h"

void IconGrid::Occupy(double x, double y) { mTaken.push_back({x, y}); }

bool IconGrid::Taken(int column, int row, int columns, int rows) const {
  for (const Place& place : mTaken) {
    if (place.x * columns >= column && place.x * columns < column + 1 && place.y * rows >= row &&
        place.y * rows < row + 1) {
      return true;
    }
  }
  return false;
}

void IconGrid::Next(double& x, double& y) {
  for (;;) {
    const int columns = kColumns << mHalvings, rows = kRows << mHalvings;
    // A scene fuller than the finest grid shares its cells.
    const bool last = mHalvings == kMaxHalvings;
    for (; mCell < columns * rows; ++mCell) {
      const int column = mCell % columns, row = mCell / columns;
      if (last || !Taken(column, row, columns, rows)) {
        // On the 6 by 8 grid, cell 7 is column 1, row 1, so x is 1.5 / 6 = 0.25.
        x = (column + 0.5) / columns;
        y = (row + kCentreInCell) / rows;
        mCell = last ? (mCell + 1) % (columns * rows) : mCell + 1;
        Occupy(x, y);
        return;
      }
    }
    ++mHalvings;
    mCell = 0;
  }
}
