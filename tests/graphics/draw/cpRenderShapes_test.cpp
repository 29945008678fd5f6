/*
 * Paints shapes in red on a white canvas and checks which pixels turned red, as counts, extremes
 * or sets compared with another drawing. RedPixels and CirclePoints bring a canvas and a computed
 * circle into comparable pixel lists, which is how the arc tests relate a drawn arc to its circle.
 * The y axis points down, so a larger y is lower on screen. The data table that holds polygon
 * vertices and the Rotate helper are checked here as well.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "graphics/draw/cpRender.h"
#include "tests/graphics/draw/DrawTestUtil.h"

namespace {

using drawtest::CountColour;
using drawtest::kRed;
using drawtest::kWhite;
using drawtest::Rgb;
using Pixels = std::vector<std::pair<int, int>>;

// Stores one vertex per row with x and y as its two columns, row after row. A failed ASSERT here
// leaves only this helper, and the calling test carries on.
void SetPolygon(cpGraphData& polygon, const std::vector<double>& xy) {
  ASSERT_TRUE(polygon.SetSize(unsigned(xy.size() / 2), 2));
  for (size_t i = 0; i < xy.size(); ++i) polygon.GetData()[i] = xy[i];
}

std::set<std::pair<int, int>> RedPixels(const cpRender& canvas) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x)
      if (Rgb(canvas, x, y) == kRed) out.insert({x, y});
  return out;
}

Pixels CirclePoints(int cx, int cy, int r) {
  // The -1 makes the loop below a no-op if the function returns points without setting the count.
  int count = -1;
  int* points = cpGetCirclePoints(cx, cy, r, &count);
  Pixels out;
  if (!points) return out;
  for (int i = 0; i < count; ++i) out.push_back({points[2 * i], points[2 * i + 1]});
  // The point array belongs to the caller and is released with free, not delete.
  free(points);
  return out;
}

TEST(cpRenderShapes, LinePointsAreTheSameEitherWay) {
  cpRender canvas(1, 1, 72, 72);
  int cells[32];
  int* cursor = cells;
  canvas.MakeLinePoints(0, 0, 5, 2, &cursor);
  canvas.MakeLinePoints(5, 2, 0, 0, &cursor);
  // Each pixel takes two ints and moves the cursor on, so the second line is appended to the
  // first: 2 lines * 6 pixels * 2 = 24. Both directions must choose the same pixels, only in
  // reverse order.
  ASSERT_EQ(cursor - cells, 24);
  EXPECT_EQ(std::vector<int>(cells, cells + 12), (std::vector<int>{0, 0, 1, 0, 2, 1, 3, 1, 4, 2, 5, 2}));
  EXPECT_EQ(std::vector<int>(cells + 12, cells + 24), (std::vector<int>{5, 2, 4, 2, 3, 1, 2, 1, 1, 0, 0, 0}));
}

TEST(cpRenderShapes, CirclePointLists) {
  // The list starts at the bottom and goes on to the right, top and left. Radius 0 is one point,
  // and a negative radius returns null and leaves the count alone.
  EXPECT_EQ(CirclePoints(10, 10, 1), (Pixels{{10, 11}, {11, 10}, {10, 9}, {9, 10}}));
  EXPECT_EQ(CirclePoints(10, 10, 0), (Pixels{{10, 10}}));
  int count = 77;
  EXPECT_EQ(cpGetCirclePoints(10, 10, -1, &count), nullptr);
  EXPECT_EQ(count, 77);
  // A larger circle: starts at its bottom pixel, neighbours 8-connected, no repeats.
  Pixels big = CirclePoints(0, 0, 50);
  ASSERT_FALSE(big.empty());
  EXPECT_EQ(big.front(), std::make_pair(0, 50));
  std::set<std::pair<int, int>> distinct(big.begin(), big.end());
  EXPECT_EQ(distinct.size(), big.size());
  for (size_t i = 1; i <= big.size(); ++i) {
    // The modulo compares the last point with the first, so the ring has to close as well.
    auto a = big[i - 1], b = big[i % big.size()];
    EXPECT_LE(std::max(std::abs(a.first - b.first), std::abs(a.second - b.second)), 1) << i;
  }
  EXPECT_LT(big[1].first, big[big.size() / 8].first);  // runs right first, counter-clockwise on screen
}

TEST(cpRenderShapes, FilledPolygonsCoverExactlyTheirPixels) {
  // Both edges are painted, so 5 to 14 is 10 pixels and the square is 10 x 10. Past the left edge,
  // x from -5 to 4 leaves 5 visible columns, and y from 25 to 34 leaves 5 visible rows of the 30.
  struct Case {
    const char* what;
    std::vector<double> xy;
    int painted;
  } cases[] = {
      {"square", {5, 5, 14, 5, 14, 14, 5, 14}, 100},
      {"square past the left edge", {-5, 0, 4, 0, 4, 9, -5, 9}, 50},
      {"square past the bottom edge", {0, 25, 9, 25, 9, 34, 0, 34}, 50},
      {"one vertex", {3.7, 4.2}, 1},
  };
  for (const Case& c : cases) {
    cpRender canvas(30, 30, 72, 72);
    canvas.Fill(255, 255, 255);
    cpGraphData polygon;
    SetPolygon(polygon, c.xy);
    canvas.FillPolygon(polygon, 255, 0, 0);
    EXPECT_EQ(CountColour(canvas, kRed), c.painted) << c.what;
  }
}

TEST(cpRenderShapes, TriangleApexRowHasOnlyTheApex) {
  cpRender canvas(20, 20, 72, 72);
  canvas.Fill(255, 255, 255);
  cpGraphData triangle;
  SetPolygon(triangle, {10, 2, 16, 10, 4, 10});
  canvas.FillPolygon(triangle, 255, 0, 0);
  std::set<std::pair<int, int>> red = RedPixels(canvas);
  int onApexRow = 0;
  // The comparison adds 1 for each red pixel on the apex row.
  for (auto p : red) onApexRow += p.second == 2;
  EXPECT_EQ(onApexRow, 1);
  EXPECT_TRUE(red.count({10, 2}));
  // Every row below is one solid run from the left edge to the right edge.
  for (int y = 3; y <= 10; ++y) {
    // The starting values lie outside the 20-pixel canvas. A row without red therefore fails too:
    // count is 0, but last - first + 1 is -99.
    int first = 99, last = -1, count = 0;
    for (auto p : red)
      if (p.second == y) first = std::min(first, p.first), last = std::max(last, p.first), ++count;
    EXPECT_EQ(count, last - first + 1) << y;
  }
}

TEST(cpRenderShapes, FilledCircleIsSolidInsideItsOutline) {
  cpRender outline(81, 81, 72, 72), filled(81, 81, 72, 72);
  outline.Fill(255, 255, 255);
  filled.Fill(255, 255, 255);
  outline.DrawCircle(40, 40, 30, 255, 0, 0);
  filled.FillCircle(40, 40, 30, 255, 0, 0);
  std::set<std::pair<int, int>> ring = RedPixels(outline), disc = RedPixels(filled);
  for (auto p : ring) EXPECT_TRUE(disc.count(p)) << p.first << "," << p.second;
  // Keeps the leftmost and rightmost outline pixel of each row. Everything between them must be
  // filled, which catches gaps that the outline check alone would miss.
  std::map<int, std::pair<int, int>> span;
  for (auto p : ring) {
    auto it = span.find(p.second);
    if (it == span.end()) span[p.second] = {p.first, p.first};
    else it->second = {std::min(it->second.first, p.first), std::max(it->second.second, p.first)};
  }
  for (auto& [y, s] : span)
    for (int x = s.first; x <= s.second; ++x) EXPECT_TRUE(disc.count({x, y})) << x << "," << y;

  cpRender edge(20, 40, 72, 72);
  edge.Fill(255, 255, 255);
  edge.FillCircle(2, 20, 10, 255, 0, 0);
  EXPECT_EQ(Rgb(edge, 0, 20), kRed);
  // Row 12 is 8 above the centre, where a radius of 10 reaches 6 to each side. That spans x = -4
  // to 8, so column 0 must be filled even though the run starts off the canvas.
  EXPECT_EQ(Rgb(edge, 0, 12), kRed);
}

TEST(cpDataTable, SizesColumnsAndNames) {
  cpDataTable<int> table;
  ASSERT_TRUE(table.SetSize(4, 2));
  int* cells = table.GetData();
  for (int i = 0; i < 8; ++i) cells[i] = i;
  ASSERT_TRUE(table.SetSize(2, 3));
  // 2 x 3 needs 6 cells and the table already has 8, so the buffer is reused and the values stay
  // in their flat order instead of moving to their old row and column.
  EXPECT_EQ(table.GetData(), cells);
  EXPECT_EQ(table.GetData()[5], 5);
  ASSERT_TRUE(table.SetSize(5, 2));
  EXPECT_EQ(table.GetRows(), 5u);
  // The cell count would be 2^32, which does not fit 32 bits. The refused call also drops the old
  // data, so pointers from GetData must not be kept across SetSize.
  EXPECT_FALSE(table.SetSize(0x10000, 0x10000));
  EXPECT_EQ(table.GetData(), nullptr);

  cpGraphData graph;
  ASSERT_TRUE(graph.SetSize(2, 3));
  for (int i = 0; i < 6; ++i) graph.GetData()[i] = i;
  cpStringArray names;
  names.PushCopy("a");
  names.PushCopy("b");
  names.PushCopy("c");
  graph.SetYStrings(names);
  EXPECT_EQ(graph.GetSeriesName(5), nullptr);
  graph.DeleteColumn(1);
  EXPECT_EQ(graph.GetCols(), 2u);
  // The rows {0, 1, 2} and {3, 4, 5} lose their middle value and close up, and the names shift
  // with them, so "c" becomes name 1. A column past the end is ignored.
  EXPECT_EQ(std::vector<double>(graph.GetData(), graph.GetData() + 4), (std::vector<double>{0, 2, 3, 5}));
  EXPECT_STREQ(graph.GetSeriesName(1), "c");
  graph.DeleteColumn(7);
  EXPECT_EQ(graph.GetCols(), 2u);
}

// ---- arc arrows ----

struct Arc {
  // The two end points of the chord, then how far the arc bows away from it. Equal end points make
  // a full loop.
  int x1, y1, x2, y2, height;
  bool flip;
};

cpRender DrawArc(const Arc& a, int margin, int head, const char* label = nullptr, cpFont* font = nullptr) {
  cpRender canvas(220, 260, 72, 72);
  canvas.Fill(255, 255, 255);
  // The margin is the number of pixels trimmed from each end of the arc, and a head of 0 draws no
  // arrowhead.
  canvas.DrawArcArrow(a.x1, a.y1, a.x2, a.y2, a.height, margin, head, 255, 0, 0, true, a.flip, label, font, 1.1);
  return canvas;
}

TEST(cpArcArrow, ArcBowsToItsSide) {
  // The chord lies at y = 100, so a height of 40 puts the far point at 140, or at 60 with flip.
  struct Case {
    Arc arc;
    int extremeY;  // lowest pixel with flip clear, highest with flip set, at x = 100
  } cases[] = {
      {{0, 100, 200, 100, 40, false}, 140},
      {{0, 100, 200, 100, 40, true}, 60},
      {{200, 100, 0, 100, 40, false}, 140},  // swapped ends stay on the same side
      {{200, 100, 0, 100, 40, true}, 60},
  };
  for (const Case& c : cases) {
    cpRender canvas = DrawArc(c.arc, 20, 0);
    std::set<std::pair<int, int>> red = RedPixels(canvas);
    ASSERT_FALSE(red.empty());
    // Starts beyond the canvas on the side that the first red pixel will replace.
    int extreme = c.arc.flip ? 999 : -1;
    for (auto p : red) extreme = c.arc.flip ? std::min(extreme, p.second) : std::max(extreme, p.second);
    EXPECT_EQ(extreme, c.extremeY);
    EXPECT_TRUE(red.count({100, c.extremeY}));
  }
}

TEST(cpArcArrow, HeadSitsAtTheSecondPoint) {
  for (bool swapped : {false, true}) {
    Arc arc = swapped ? Arc{200, 100, 0, 100, 40, false} : Arc{0, 100, 200, 100, 40, false};
    std::set<std::pair<int, int>> bare = RedPixels(DrawArc(arc, 20, 0)), headed = RedPixels(DrawArc(arc, 20, 8));
    int right = 0, left = 0;
    for (auto p : headed)
      if (!bare.count(p)) (p.first > 100 ? right : left)++;
    EXPECT_GT(swapped ? left : right, 0);
    EXPECT_EQ(swapped ? right : left, 0);
  }
}

TEST(cpArcArrow, LoopHangsBelowThePointWithAGap) {
  std::set<std::pair<int, int>> red = RedPixels(DrawArc({50, 50, 50, 50, 30, false}, 20, 0));
  Pixels circle = CirclePoints(50, 80, 30);
  std::set<std::pair<int, int>> ring(circle.begin(), circle.end());
  for (auto p : red) EXPECT_TRUE(ring.count(p));
  // The loop's radius is its height, so its centre is 30 below the point. A margin of 20 at both
  // ends leaves n - 2 * 20 + 1 pixels, 39 fewer than the full circle. The gap is at the top,
  // around the point itself.
  EXPECT_EQ(red.size(), circle.size() - 39);
  EXPECT_FALSE(red.count({50, 50}));
  EXPECT_TRUE(red.count({50, 110}));
}

TEST(cpArcArrow, MarginsTrimBothEndsOfTheWalk) {
  // A loop walks the whole circle of n pixels: with 2 x margin >= n nothing is
  // drawn, otherwise n - 2 x margin + 1 pixels.
  const int n = int(CirclePoints(50, 80, 30).size());
  // These margins lie on both sides of the cutoff. For an even n the count drops from 3 at n / 2 -
  // 1 straight to 0 at n / 2.
  for (int margin = n / 2 - 2; margin <= n / 2 + 1; ++margin) {
    size_t expect = 2 * margin >= n ? 0 : size_t(n - 2 * margin + 1);
    EXPECT_EQ(RedPixels(DrawArc({50, 50, 50, 50, 30, false}, margin, 0)).size(), expect) << margin;
  }
}

TEST(cpArcArrow, NothingForHeightZeroOrShortArcs) {
  EXPECT_TRUE(RedPixels(DrawArc({0, 100, 200, 100, 0, false}, 20, 6)).empty());
  // The chord is 4 pixels long, so margins of 20 leave nothing to walk, and the head is left out
  // too.
  EXPECT_TRUE(RedPixels(DrawArc({100, 100, 104, 100, 2, false}, 20, 6)).empty());
  // The click is exactly on the chord, yet height 0 has no arc to hit.
  EXPECT_FALSE(cpRender::ArcArrowClick(100, 100, 0, 100, 200, 100, 0, 20, 6, false, 1.1));
  // A label without a font draws nothing more.
  EXPECT_EQ(RedPixels(DrawArc({0, 100, 200, 100, 40, false}, 20, 6, "label", nullptr)),
            RedPixels(DrawArc({0, 100, 200, 100, 40, false}, 20, 6)));
}

TEST(cpArcArrow, ClickHitsNearTheDrawnArcOnly) {
  // The arc's lowest pixel is (100, 140): 3 pixels below it still hits and 6 does not. (3, 100) is
  // near the first end, where the margin has removed the arc. (60, 134) lies on the curve away
  // from its middle.
  struct Case {
    int px, py;
    bool flip, hit;
  } cases[] = {
      {100, 143, false, true}, {100, 146, false, false}, {100, 160, false, false}, {100, 140, false, true},
      {100, 57, true, true},   {100, 143, true, false},  {3, 100, false, false},   {60, 134, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cpRender::ArcArrowClick(c.px, c.py, 0, 100, 200, 100, 40, 20, 6, c.flip, 1.1), c.hit)
        << c.px << "," << c.py;
  }
}

TEST(cpArcArrow, VerticalChordsBowToEitherSide) {
  for (bool flip : {false, true}) {
    for (bool downwards : {false, true}) {
      // Running the chord up or down must not change the side: without flip the arc bows right,
      // towards x = 130, and with flip left, towards 70.
      Arc arc = downwards ? Arc{100, 40, 100, 200, 30, flip} : Arc{100, 200, 100, 40, 30, flip};
      std::set<std::pair<int, int>> red = RedPixels(DrawArc(arc, 5, 0));
      ASSERT_FALSE(red.empty());
      int minX = 999, maxX = -1;
      for (auto p : red) minX = std::min(minX, p.first), maxX = std::max(maxX, p.first);
      // The arc of height 30 stays on one side of the chord (the circle's
      // centre and radius are whole pixels, hence the slack).
      if (flip) {
        EXPECT_NEAR(minX, 70, 2) << downwards;
        EXPECT_LE(maxX, 105) << downwards;
      } else {
        EXPECT_NEAR(maxX, 130, 2) << downwards;
        EXPECT_GE(minX, 95) << downwards;
      }
    }
  }
}

TEST(Rotate, TurnsCounterClockwiseOnScreen) {
  struct Case {
    // The sine comes before the cosine. The point (2, 0) with sine 1 moves to (0, -2), which is up
    // on screen because y grows downwards. Rotate changes its arguments in place, so x and y are
    // reset for each case.
    double s, c, x, y;
  } cases[] = {{1, 0, 0, -2}, {0, -1, -2, 0}, {0, 1, 2, 0}};
  for (const Case& c : cases) {
    double x = 2, y = 0;
    Rotate(x, y, c.s, c.c);
    EXPECT_DOUBLE_EQ(x, c.x);
    EXPECT_DOUBLE_EQ(y, c.y);
  }
}

}  // namespace
