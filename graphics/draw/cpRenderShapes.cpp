// Polygons, point maps and circles of the canvas.
#include <cstdlib>
#include <cstring>

#include "graphics/draw/cpRender.h"

namespace {

struct Vertex {
  int x, y;
};

Vertex VertexAt(const cpGraphData& polygon, unsigned i) {
  const double* cell = polygon.GetData() + size_t(i) * polygon.GetCols();
  return {int(cell[0]), int(cell[1])};
}

// Counts the pixels of a segment with both ends included: (0,0) to (5,2) gives 6. The result must
// agree with the number of pairs MakeLinePoints writes, because PolygonToPointMap sizes its table
// by it.
unsigned SegmentPixels(Vertex a, Vertex b) {
  unsigned dx = unsigned(std::abs(b.x - a.x)), dy = unsigned(std::abs(b.y - a.y));
  return (dx > dy ? dx : dy) + 1;
}

// Orders by row, then by column, as ScanPointMap needs. Comparing instead of subtracting keeps
// far-apart coordinates from overflowing.
int ComparePixels(const void* a, const void* b) {
  const int* p = static_cast<const int*>(a);
  const int* q = static_cast<const int*>(b);
  if (p[1] != q[1]) return p[1] < q[1] ? -1 : 1;
  if (p[0] != q[0]) return p[0] < q[0] ? -1 : 1;
  return 0;
}

bool SamePixel(const int* a, const int* b) { return a[0] == b[0] && a[1] == b[1]; }

}  // namespace

// Writes the pixels as x, y pairs at *cursor and leaves the cursor behind the last one; the caller
// provides the room. From (0,0) to (4,2) it writes (0,0), (1,1), (2,1), (3,2), (4,2).
void cpRender::MakeLinePoints(int x0, int y0, int x1, int y1, int** cursor) const {
  const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
  // Work in (major, minor) coordinates.
  int a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  const bool swapped = a0 > a1;
  if (swapped) {
    std::swap(a0, a1);
    std::swap(b0, b1);
  }
  const int majorDiff = a1 - a0, minorDiff = std::abs(b1 - b0), minorStep = b0 < b1 ? 1 : -1;
  int* start = *cursor;
  int* out = start;
  int error = 0, b = b0;
  for (int a = a0; a <= a1; ++a) {
    *out++ = steep ? b : a;
    *out++ = steep ? a : b;
    error += minorDiff;
    if (2 * error >= majorDiff) {
      b += minorStep;
      error -= majorDiff;
    }
  }
  // The walk started at the far end, so the pairs are turned round to run from the first endpoint
  // to the second. Otherwise the edges of an outline would not join up, and the fill compares each
  // pixel with its neighbours in the list.
  if (swapped) {
    for (int *lo = start, *hi = out - 2; lo < hi; lo += 2, hi -= 2) {
      std::swap(lo[0], hi[0]);
      std::swap(lo[1], hi[1]);
    }
  }
  *cursor = out;
}

// Each edge writes both its ends, so a shared vertex stands twice in a row: the triangle (0,0),
// (4,0), (0,3) gives 5 + 5 + 4 = 14 pairs. FillPointMap drops the repeats. A polygon that cannot
// be listed leaves an empty map, which fills nothing.
void cpRender::PolygonToPointMap(cpDataTable<int>& map, const cpGraphData& polygon) const {
  const unsigned n = polygon.GetRows();
  if (n == 0 || polygon.GetCols() < 2) {
    map.SetSize(0, 2);
    return;
  }
  // Summed in 64 bits so that the total cannot wrap before it is held against the limit.
  uint64_t total = 0;
  for (unsigned i = 0; i < n; ++i) total += SegmentPixels(VertexAt(polygon, i), VertexAt(polygon, (i + 1) % n));
  if (total > 0x0FFFFFFF || !map.SetSize(unsigned(total), 2)) {
    map.SetSize(0, 2);
    return;
  }
  int* cursor = map.GetData();
  for (unsigned i = 0; i < n; ++i) {
    Vertex a = VertexAt(polygon, i), b = VertexAt(polygon, (i + 1) % n);
    MakeLinePoints(a.x, a.y, b.x, b.y, &cursor);
  }
  map.SetSize(unsigned((cursor - map.GetData()) / 2), 2);
}

void cpRender::DrawPolygon(const cpGraphData& polygon) {
  const unsigned n = polygon.GetRows();
  if (n == 0 || polygon.GetCols() < 2) return;
  for (unsigned i = 0; i < n; ++i) {
    Vertex a = VertexAt(polygon, i), b = VertexAt(polygon, (i + 1) % n);
    Line(a.x, a.y, b.x, b.y, 0);
  }
}

void cpRender::FillPolygon(const cpGraphData& polygon, int red, int green, int blue) {
  cpDataTable<int> map;
  PolygonToPointMap(map, polygon);
  FillPointMap(map, red, green, blue);
}

void cpRender::DrawPointMap(cpDataTable<int>& map, int red, int green, int blue) {
  const unsigned colour = MakeLongColor(red, green, blue);
  unsigned char* pixels = GetBuffer();
  const int* p = map.GetData();
  for (unsigned i = 0; i < map.GetRows(); ++i, p += 2) SetIfInside(pixels, p[0], p[1], colour);
}

// Passes 3 and 4 of the fill: keep one pixel per horizontal run, then drop
// the pixels where the outline turns back vertically (top and bottom points),
// so that each remaining pixel of a row is one crossing of the outline.
void cpRender::PrunePointMap(cpDataTable<int>& map) const {
  // At least one pixel must be present, since the first is read unconditionally; FillPointMap sees
  // to that.
  int* cells = map.GetData();
  unsigned n = map.GetRows(), kept = 1;
  int prevX = cells[0], prevY = cells[1];
  for (unsigned i = 1; i < n; ++i) {
    int x = cells[2 * i], y = cells[2 * i + 1];
    // Compares with the previous outline pixel, not the last one kept, so x = 3, 4, 5, 6 in one
    // row shrinks to 3 alone.
    if (!(y == prevY && std::abs(x - prevX) == 1)) {
      cells[2 * kept] = x;
      cells[2 * kept + 1] = y;
      ++kept;
    }
    prevX = x;
    prevY = y;
  }
  n = kept;
  // With only two pixels in different rows, both neighbours of each are the other one, and both
  // would be dropped as turns.
  if (n >= 3) {
    kept = 0;
    // The outline is closed, so the first pixel's predecessor is the last one.
    prevY = cells[2 * (n - 1) + 1];
    for (unsigned i = 0; i < n; ++i) {
      int x = cells[2 * i], y = cells[2 * i + 1];
      // The last pixel's successor is whatever stands first by now.
      int nextY = i + 1 < n ? cells[2 * (i + 1) + 1] : cells[1];
      // In rows 5, 4, 5 the middle pixel is a turn. Left in, it would count as one crossing and
      // swap inside and outside for the rest of row 4.
      bool extreme = (prevY > y && nextY > y) || (prevY < y && nextY < y);
      if (!extreme) {
        cells[2 * kept] = x;
        cells[2 * kept + 1] = y;
        ++kept;
      }
      prevY = y;
    }
    n = kept;
  }
  map.SetSize(n, 2);
}

// The order of steps matters: the outline is drawn before pruning removes pixels from it, and
// sorting comes after pruning, which needs the pixels in outline order. The caller's map is used
// up and ends as the sorted crossings.
void cpRender::FillPointMap(cpDataTable<int>& map, int red, int green, int blue) {
  unsigned n = map.GetRows();
  if (n == 0 || !map.GetData()) return;
  int* cells = map.GetData();
  unsigned kept = 1;
  for (unsigned i = 1; i < n; ++i) {
    if (SamePixel(cells + 2 * i, cells + 2 * (kept - 1))) continue;
    cells[2 * kept] = cells[2 * i];
    cells[2 * kept + 1] = cells[2 * i + 1];
    ++kept;
  }
  // The last edge ends on the first vertex, so the repeat across the end of the list goes too.
  if (kept >= 2 && SamePixel(cells, cells + 2 * (kept - 1))) --kept;
  map.SetSize(kept, 2);
  DrawPointMap(map, red, green, blue);
  PrunePointMap(map);
  // Pruning can drop every pixel, and the scan reads the first and last row without asking.
  if (map.GetRows() == 0) return;
  qsort(map.GetData(), map.GetRows(), 2 * sizeof(int), ComparePixels);
  ScanPointMap(map, MakeLongColor(red, green, blue));
}

// Even-odd scan over the sorted crossings: the 1st and 2nd, 3rd and 4th ...
// crossings of a row bound filled spans.
void cpRender::ScanPointMap(const cpDataTable<int>& map, unsigned colour) {
  unsigned char* pixels = GetBuffer();
  if (!pixels) return;
  const int* cells = map.GetData();
  const unsigned n = map.GetRows();
  int first = cells[1], last = cells[2 * (n - 1) + 1];
  // Rows off the canvas are cut here, so a huge shape costs no more rows than the canvas has.
  if (first < 0) first = 0;
  if (last > Height() - 1) last = Height() - 1;
  unsigned k = 0;
  for (int row = first; row <= last; ++row) {
    while (k < n && cells[2 * k + 1] < row) ++k;
    bool inside = false;
    // Crossings at x = 2, 5, 8, 11 fill 2 to 5 and 8 to 11 and leave the gap between. The loop
    // stops at the row's last crossing, which has no partner to its right.
    while (k + 1 < n && cells[2 * k + 1] == row && cells[2 * (k + 1) + 1] == row) {
      inside = !inside;
      if (inside) {
        FillSpan(row, cells[2 * k], cells[2 * (k + 1)], colour);
      }
      SetIfInside(pixels, cells[2 * k], row, colour);
      ++k;
    }
    if (k < n && cells[2 * k + 1] == row) SetIfInside(pixels, cells[2 * k], row, colour);
  }
}

// Returns a malloc block of x, y pairs in walking order, which the caller frees. A negative radius
// or a failed allocation gives null and leaves count untouched.
int* cpGetCirclePoints(int cx, int cy, int r, int* count) {
  if (r < 0) return nullptr;
  // The octant is counted first, then kept behind the room for the whole
  // circle in the same block.
  size_t m = 0;
  {
    // Integer circle stepping, where the sign of d decides whether y moves down. Radius 3 gives
    // (0,3), (1,3), (2,2), so m is 3; radius 0 still gives one point.
    int x = 0, y = r, d = 3 - 2 * r;
    for (; x < y; ++x, ++m) {
      if (d >= 0) {
        d += 4 * (x - y) + 10;
        --y;
      } else {
        d += 4 * x + 6;
      }
    }
    if (x == y) ++m;
  }
  // Room for 8 * m output pairs plus m for the octant, so writing the circle never reaches the
  // octant it reads from.
  int* block = static_cast<int*>(malloc(sizeof(int) * 2 * 9 * m));
  if (!block) return nullptr;
  int* octant = block + 2 * 8 * m;
  {
    // Has to step exactly as the counting loop did, or it would write past the m pairs set aside.
    int x = 0, y = r, d = 3 - 2 * r;
    size_t i = 0;
    for (; x < y; ++x, ++i) {
      octant[2 * i] = x;
      octant[2 * i + 1] = y;
      if (d >= 0) {
        d += 4 * (x - y) + 10;
        --y;
      } else {
        d += 4 * x + 6;
      }
    }
    if (x == y) {
      octant[2 * i] = x;
      octant[2 * i + 1] = y;
    }
  }
  // Each octant maps (x_i, y_i) by signs and an optional exchange, and runs
  // its points up or down so that the circle is walked without a jump.
  static const struct { int sx, sy; bool exchange, downwards; } kOctants[8] = {
      {1, 1, false, false}, {1, 1, true, true},   {1, -1, true, false},  {1, -1, false, true},
      {-1, -1, false, false}, {-1, -1, true, true}, {-1, 1, true, false}, {-1, 1, false, true}};
  size_t n = 0;
  for (const auto& o : kOctants) {
    for (size_t k = 0; k < m; ++k) {
      size_t i = o.downwards ? m - 1 - k : k;
      int a = octant[2 * i], b = octant[2 * i + 1];
      int px = cx + o.sx * (o.exchange ? b : a), py = cy + o.sy * (o.exchange ? a : b);
      // Neighbouring octants share their border pixel. For radius 3 this leaves 17 of 24 pairs,
      // and dropping the closing one below makes 16.
      if (n > 0 && block[2 * (n - 1)] == px && block[2 * (n - 1) + 1] == py) continue;
      block[2 * n] = px;
      block[2 * n + 1] = py;
      ++n;
    }
  }
  if (n > 1) --n;  // the walk ends on its first pixel
  *count = int(n);
  return block;
}

void cpRender::DrawCircle(int cx, int cy, int radius, int red, int green, int blue) {
  int count = 0;
  int* points = cpGetCirclePoints(cx, cy, radius, &count);
  if (!points) return;
  const unsigned colour = MakeLongColor(red, green, blue);
  unsigned char* pixels = GetBuffer();
  for (int i = 0; i < count; ++i) SetIfInside(pixels, points[2 * i], points[2 * i + 1], colour);
  free(points);
}

void cpRender::FillCircle(int cx, int cy, int radius, int red, int green, int blue) {
  int count = 0;
  int* points = cpGetCirclePoints(cx, cy, radius, &count);
  if (!points) return;
  cpDataTable<int> map;
  bool sized = map.SetSize(unsigned(count), 2);
  // The points are copied into a table because FillPointMap shrinks and sorts its map in place.
  if (sized) memcpy(map.GetData(), points, sizeof(int) * 2 * size_t(count));
  free(points);
  if (sized) FillPointMap(map, red, green, blue);
}
