#ifndef VANTREL_GRAPHICS_ICONGRID_H
#define VANTREL_GRAPHICS_ICONGRID_H

#include <vector>

// Places for icons that have no stored position yet: the cells of a grid
// over the view, each with room for a 32-pixel icon and its label below,
// taken in reading order, passing by every cell where an icon already
// stands. A place follows only from the icons standing and the order of the
// new ones, so the same scene puts its new icons in the same places on every
// load. A full view halves its cells (room enough at the next zoom level)
// and starts again from the top left.
class IconGrid {
 public:
  // Cells of the view at zoom level 0, and how often the grid may halve.
  static constexpr int kColumns = 6;
  static constexpr int kRows = 8;
  static constexpr int kMaxHalvings = 4;
  // The icon's centre in its cell, as a fraction of the cell's height: the
  // icon's top a few pixels below the cell's, its label beneath it.
  static constexpr double kCentreInCell = 20.0 / 68.0;

  // An icon standing at x, y (fractions of the scene).
  void Occupy(double x, double y);
  // The next free place, as fractions of the scene; it is occupied from now on.
  void Next(double& x, double& y);

 private:
  bool Taken(int column, int row, int columns, int rows) const;

  struct Place {
    double x, y;
  };
  std::vector<Place> mTaken;
  int mHalvings = 0;
  int mCell = 0;
};

#endif
