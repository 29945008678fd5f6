/*
 * Drives the map engine as clicks, tool changes and filters would, then checks its state and its
 * pixels: zoom and pan geometry, the placing of new icons, memory after deep zooms, and what each
 * tried tool does. The tests use OpenEngine, whose tables and canvases they reach directly, filled
 * by LoadSmallScene or LoadUnplacedScene where a scene is needed. Tools that need two clicks hold
 * the first icon as MoveSprite until the second click completes the action. Changes of state and
 * drawing are separate steps, so pixels are checked after GenerateViewport or GeneratePanTool.
 */
#include "graphics/GraphicalEngine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/graphics/GraphicsTest.h"
#include "tests/graphics/draw/DrawTestUtil.h"

using graphicstest::OpenEngine;

namespace {

// A rectangle in world canvas pixels at the current zoom level, compared as a whole so that each
// case needs one check.
struct Area {
  int left, top, width, height;
  bool operator==(const Area& other) const {
    return left == other.left && top == other.top && width == other.width && height == other.height;
  }
};

Area VisibleArea(const GraphicalEngine& engine) {
  Area area{};
  engine.GetVisibleViewportArea(area.left, area.top, area.width, area.height);
  return area;
}

// The view stays 720 x 544 while the world doubles with each level. At level 1 the centre (720,
// 544) gives left 720 - 360 = 360 and top 544 - 272 = 272. At level 4 the world is 11520 x 8704,
// so the furthest corner of the view is (10800, 8160).
TEST(GraphicalEngineView, VisibleAreaStaysOnTheWorldCanvas) {
  struct Case {
    int level, x, y;
    Area expected;
  } cases[] = {
      {0, 5000, -300, {0, 0, 720, 544}},      // level 0 shows the whole world whatever the centre
      {2, -50, 9000, {0, 1632, 720, 544}},    // clamped into 2880 x 2176
      {1, 720, 544, {360, 272, 720, 544}},    // centred
      {4, 99999, 99999, {10800, 8160, 720, 544}},
  };
  for (const Case& c : cases) {
    OpenEngine engine;
    engine.SetZoomLevel(c.level);
    bool redraw = false;
    engine.SetZoomCenter(redraw, c.x, c.y);
    EXPECT_TRUE(VisibleArea(engine) == c.expected) << "level " << c.level << " centre " << c.x << "," << c.y;
    EXPECT_EQ(engine.mWorld.Width(), 720 << c.level);
  }
}

// The centre is held in world pixels, so a change of level shifts it by the difference: from level
// 1 to 3, 100 becomes 400 and -30 becomes -120; three levels down they are 50 and -15. The centre
// itself is not clamped to the world, unlike the visible area.
TEST(GraphicalEngineView, ZoomShiftsTheCentreAndClampsTheLevel) {
  OpenEngine engine;
  bool redraw = false;
  engine.SetZoomLevel(1);
  engine.SetZoomCenter(redraw, 100, -30);
  EXPECT_TRUE(engine.SetZoomLevel(3));
  EXPECT_EQ(engine.ZoomCenterX(), 400);
  EXPECT_EQ(engine.ZoomCenterY(), -120);
  EXPECT_TRUE(engine.SetZoomLevel(0));
  EXPECT_EQ(engine.ZoomCenterX(), 50);
  EXPECT_EQ(engine.ZoomCenterY(), -15);  // arithmetic shift
  engine.SetZoomLevel(4);
  engine.SetZoomCenter(redraw, 77, 88);
  // Level 5 is clamped to 4, the level already set, so the call reports no change and must not
  // shift the centre.
  EXPECT_FALSE(engine.SetZoomLevel(5));
  EXPECT_EQ(engine.ZoomLevel(), 4);
  EXPECT_EQ(engine.ZoomCenterX(), 77);
  EXPECT_FALSE(engine.SetZoomLevel(4));

  // A change of centre only moves the pan tool's frame.
  engine.SetZoomLevel(1);
  engine.SetZoomCenter(redraw, 77, 88);
  engine.GenerateViewport();
  // Setting the same centre again asks for no redraw, while a move of one pixel does. The viewport
  // stays valid because the world canvas holds the whole scene and not just the visible part.
  engine.SetZoomCenter(redraw, 77, 88);
  EXPECT_FALSE(redraw);
  engine.SetZoomCenter(redraw, 78, 88);
  EXPECT_TRUE(redraw);
  EXPECT_FALSE(engine.ViewportDirty());
  EXPECT_TRUE(engine.PanToolDirty());
}

TEST(GraphicalEngineView, PanToolFramesTheVisibleArea) {
  OpenEngine engine;
  engine.SetZoomLevel(2);
  bool redraw = false;
  engine.SetZoomCenter(redraw, 1080, 816);  // visible area (720, 544, 720, 544)
  engine.GeneratePanTool();
  using drawtest::Rgb;
  // At level 2 one pan tool pixel stands for 20 world pixels: 720 / 20 = 36 and 544 / 20 = 27.2,
  // cut to 27. The frame therefore starts at (36, 27) and is 36 pixels wide and 27 high.
  EXPECT_EQ(Rgb(engine.mPanTool, 36, 27), drawtest::kRed);
  EXPECT_EQ(Rgb(engine.mPanTool, 36 + 35, 27), drawtest::kRed);
  EXPECT_EQ(Rgb(engine.mPanTool, 36, 27 + 26), drawtest::kRed);
  EXPECT_NE(Rgb(engine.mPanTool, 35, 26), drawtest::kRed);
  // A point within the frame is not red: the frame is an outline and leaves the map under it
  // visible.
  EXPECT_NE(Rgb(engine.mPanTool, 50, 40), drawtest::kRed);
  EXPECT_FALSE(engine.PanToolDirty());

  // A pan tool click at level 1 scales with the world: (200, -5) is clamped to (143, 0).
  OpenEngine level1;
  level1.SetZoomLevel(1);
  level1.HandlePanToolClick(redraw, 200, -5);
  EXPECT_TRUE(redraw);
  // The world is 1440 pixels wide at level 1, ten for each pan tool pixel, so 143 becomes 1430.
  EXPECT_EQ(level1.ZoomCenterX(), 1430);
  EXPECT_EQ(level1.ZoomCenterY(), 0);
}

// The pixel box an icon and its label take at zoom level 0.
struct IconBox {
  // The icon is 32 pixels square around its place, with 24 more below for the label. An icon at
  // (0.5, 0.5) takes 344 to 376 across and 256 to 312 down.
  double left, top, right, bottom;
  explicit IconBox(const GImageSprite& icon)
      : left(icon.GetX() * 720 - 16), top(icon.GetY() * 544 - 16), right(icon.GetX() * 720 + 16),
        bottom(icon.GetY() * 544 + 16 + 24) {}
  bool Overlaps(const IconBox& other) const {
    // The comparisons are strict, so boxes that merely share an edge do not overlap.
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

// n networks without stored places, named in order, and one device standing
// in the first cell of the view.
void LoadUnplacedScene(OpenEngine& engine, int networks) {
  std::vector<graphicstest::Row> rows;
  for (int i = 1; i <= networks; ++i) rows.push_back({{std::to_string(i), "net" + std::to_string(i), "0"}});
  graphicstest::FillTable(engine.mNetworks, 3, rows);
  graphicstest::FillTable(engine.mDevices, 5, {{{"900", "edge", "0", "10.0.0.5", "0"}}});
  graphicstest::FillTable(engine.mServices, 3, {});
  // Old places and lines go first, then the device's place is stored, and Reload comes last: it
  // has to find a place for device 900 and none for the networks.
  engine.mCoords.clear();
  engine.mList.clear();
  engine.SetDeviceCoords(0.05, 0.03, 900);
  engine.Reload();
}

std::vector<std::pair<double, double>> Places(const GraphicalEngine& engine) {
  std::vector<std::pair<double, double>> places;
  for (uint32_t i = 0; i < engine.IconCount(); ++i) places.push_back({engine.Icon(i)->GetX(), engine.Icon(i)->GetY()});
  return places;
}

TEST(GraphicalEngineView, NewIconsStandInsideTheViewApartAndStayOnReload) {
  // The view has 6 columns of 120 pixels and 8 rows of 68, so 48 cells; the device takes one and
  // 47 networks fill the rest.
  for (int networks : {5, 47}) {  // a few, and the view's cells all taken
    OpenEngine engine;
    LoadUnplacedScene(engine, networks);
    ASSERT_EQ(engine.IconCount(), uint32_t(networks + 1));
    for (uint32_t i = 0; i < engine.IconCount(); ++i) {
      const IconBox box(*engine.Icon(i));
      EXPECT_GE(box.left, 0) << i;
      EXPECT_GE(box.top, 0) << i;
      EXPECT_LE(box.right, 720) << i;
      EXPECT_LE(box.bottom, 544) << i;
      for (uint32_t j = 0; j < i; ++j) EXPECT_FALSE(box.Overlaps(IconBox(*engine.Icon(j)))) << i << " " << j;
    }
    // Places are compared exactly, so neither a reload nor a second engine with the same rows may
    // move an icon even by a rounding error.
    const auto first = Places(engine);
    engine.Reload();
    EXPECT_EQ(Places(engine), first);
    OpenEngine again;
    LoadUnplacedScene(again, networks);
    EXPECT_EQ(Places(again), first);
  }
  // The stored place is kept; the first new icon takes the next cell.
  OpenEngine engine;
  LoadUnplacedScene(engine, 1);
  EXPECT_DOUBLE_EQ(engine.FindIcon("D900")->GetX(), 0.05);
  // The second cell spans 120 to 240 pixels, with its middle at 180. The icon stands 20 pixels
  // down the row, so its box runs from 4 to 60 and fits the 68 pixels with its label.
  EXPECT_DOUBLE_EQ(engine.FindIcon("N1")->GetX(), 180 / 720.0);
  EXPECT_DOUBLE_EQ(engine.FindIcon("N1")->GetY(), 20 / 544.0);
}

TEST(GraphicalEngineView, AFullViewPlacesNewIconsOnAFinerGrid) {
  OpenEngine engine;
  LoadUnplacedScene(engine, 48);  // one more than the free cells of the view
  const GImageSprite* last = engine.FindIcon("N48");
  ASSERT_NE(last, nullptr);
  // The grid of the next zoom level: its first cell holds the device.
  EXPECT_DOUBLE_EQ(last->GetX(), 1.5 / 12);
  // The finer grid has 12 columns and 16 rows over the same scene, and the icon again stands 20/68
  // of the way down its row.
  EXPECT_DOUBLE_EQ(last->GetY(), (20.0 / 68) / 16);
}

// Resident memory of this process, in MB.
long ResidentMB() {
  // The first two numbers of statm are total and resident size in pages. A file that cannot be
  // opened or parsed gives -1, which the test rejects through its check of the baseline.
  long pages = 0, resident = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  fclose(statm);
  return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

// The world canvas of the deepest zoom takes some 400 MB; the daemon gives
// it back when the view zooms out again.
TEST(GraphicalEngineView, ZoomingOutGivesTheDeepZoomsMemoryBack) {
  OpenEngine engine;
  engine.LoadSmallScene();
  engine.GenerateViewport();
  // Measured after a first drawing, so what level 0 needs is already part of the baseline.
  const long baseline = ResidentMB();
  ASSERT_GT(baseline, 0);
  for (int level = 1; level <= GraphicalEngine::kMaxZoom; ++level) {
    engine.SetZoomLevel(level);
    engine.GenerateViewport();
  }
  // Proves that the deep canvas really became resident; without this the final check could pass
  // with no memory ever taken.
  EXPECT_GT(ResidentMB(), baseline + 300);
  for (int level = GraphicalEngine::kMaxZoom - 1; level >= 0; --level) {
    engine.SetZoomLevel(level);
    engine.GenerateViewport();
  }
  EXPECT_LT(ResidentMB(), baseline + 16);
}

TEST(GraphicalEngineView, StoredPlacesAreClampedToTheScene) {
  OpenEngine engine;
  double x = 0, y = 0;
  // Without stored coordinates the getter returns false, which tells a missing place from one at
  // (0, 0).
  EXPECT_FALSE(engine.GetNetCoords(x, y, 9));
  // A stored text that is no number reads as the getter converts it.
  engine.mCoords.SetConfigValue("NX9", "1.7");
  engine.mCoords.SetConfigValue("NY9", "-0.4");
  EXPECT_TRUE(engine.GetNetCoords(x, y, 9));
  EXPECT_DOUBLE_EQ(x, 1.0);
  EXPECT_DOUBLE_EQ(y, 0.0);
  engine.SetDeviceCoords(0.123456789, 0.5, 4);
  // Coordinates are stored as text with six decimals, so 0.123456789 is rounded.
  EXPECT_STREQ(engine.mCoords.GetConfigValue("DX4", ""), "0.123457");
}

TEST(GraphicalEngineTools, SetToolClampsAndKeepsTheSelectionForViewTools) {
  OpenEngine engine;
  engine.LoadSmallScene();
  // Tool numbers outside the range go to the nearest end: 9 to the last tool, -3 to the first.
  engine.SetTool(9);
  EXPECT_EQ(engine.Tool(), kToolEntryList);
  engine.SetTool(-3);
  EXPECT_EQ(engine.Tool(), kToolZoomIn);
  engine.SetTool(kToolMove);
  engine.ClickIcon("N1");
  ASSERT_NE(engine.MoveSprite(), nullptr);
  engine.SetTool(kToolMove);  // the current tool again
  EXPECT_NE(engine.MoveSprite(), nullptr);
  // Panning between the two clicks of a move keeps the selected icon; a change to the information
  // tool drops it.
  engine.SetTool(kToolPan);
  EXPECT_NE(engine.MoveSprite(), nullptr);
  engine.SetTool(kToolInformation);
  EXPECT_EQ(engine.MoveSprite(), nullptr);
}

TEST(GraphicalEngineTools, MoveItemPlacesTheIconAtTheClickedPoint) {
  OpenEngine engine;
  engine.LoadSmallScene();
  engine.SetTool(kToolMove);
  bool redraw = false;
  engine.HandleViewportClick(redraw, 5, 5);  // empty space: nothing selected
  EXPECT_FALSE(redraw);
  EXPECT_TRUE(engine.ClickIcon("N1"));
  engine.GenerateViewport();
  cpRawImage before(*engine.mWorld.GetImagePtr());
  // At level 0 view pixels equal world pixels, so the click gives 360 / 720 and 272 / 544, both
  // 0.5. The second click also ends the selection.
  engine.HandleViewportClick(redraw, 360, 272);
  EXPECT_TRUE(redraw);
  GImageSprite* moved = engine.FindIcon("N1");
  EXPECT_DOUBLE_EQ(moved->GetX(), 0.5);
  EXPECT_DOUBLE_EQ(moved->GetY(), 0.5);
  EXPECT_EQ(engine.MoveSprite(), nullptr);
  EXPECT_TRUE(engine.ViewportDirty());
  engine.GenerateViewport();
  EXPECT_NE(before, *engine.mWorld.GetImagePtr());
  // The network icon's colour now shows at the centre and no longer at its old place.
  EXPECT_EQ(drawtest::Rgb(engine.mWorld, 360, 272), 0x4696E6u);
  EXPECT_EQ(drawtest::Rgb(engine.mWorld, 180, 272), 0xF5F5FFu);
}

TEST(GraphicalEngineTools, ZoomToolsCentreOnTheClick) {
  OpenEngine engine;
  bool redraw = false;
  // No tool has been set: a new engine starts with zoom in. The clicked point (100, 50) doubles to
  // (200, 100) with the level.
  engine.HandleViewportClick(redraw, 100, 50);
  EXPECT_TRUE(redraw);
  EXPECT_EQ(engine.ZoomLevel(), 1);
  EXPECT_EQ(engine.ZoomCenterX(), 200);
  EXPECT_EQ(engine.ZoomCenterY(), 100);
  engine.SetZoomLevel(4);
  bool changed = false;
  engine.SetZoomCenter(changed, 5000, 4000);
  // At level 4 zoom in only moves the centre.
  const Area area = VisibleArea(engine);
  // The click counts from the corner of the visible area, here (5000 - 360, 4000 - 272) = (4640,
  // 3728), so the new centre is (4650, 3748).
  engine.HandleViewportClick(redraw, 10, 20);
  EXPECT_TRUE(redraw);
  EXPECT_EQ(engine.ZoomLevel(), 4);
  EXPECT_EQ(engine.ZoomCenterX(), area.left + 10);
  EXPECT_EQ(engine.ZoomCenterY(), area.top + 20);
  engine.SetTool(kToolZoomOut);
  engine.HandleViewportClick(redraw, 0, 0);
  EXPECT_EQ(engine.ZoomLevel(), 3);
}

TEST(GraphicalEngineTools, ConnectItemsMakesOneFlowPerPairDirectionAndService) {
  OpenEngine engine;
  engine.LoadSmallScene();
  engine.SetTool(kToolConnect);
  // Starts as true, so the check below shows that the click itself clears it.
  bool redraw = true;
  engine.HandleViewportClick(redraw, 180, 272);  // filter "Any": no flow can be made
  EXPECT_FALSE(redraw);
  EXPECT_EQ(engine.MoveSprite(), nullptr);

  engine.SetServiceFilter("Routes");
  engine.ClickIcon("N1");
  EXPECT_FALSE(engine.ClickIcon("N1"));  // no route to itself, selection kept
  EXPECT_NE(engine.MoveSprite(), nullptr);
  EXPECT_TRUE(engine.ClickIcon("D2"));
  engine.ClickPair("D2", "N1");  // a route counts in both directions
  EXPECT_EQ(engine.LineCount(), 1u);

  engine.SetServiceFilter("12");
  engine.ClickPair("N1", "D2");
  // The same pair, direction and service again adds no second flow: one route and one flow make
  // two lines.
  engine.ClickPair("N1", "D2");
  EXPECT_EQ(engine.LineCount(), 2u);
  GLineSprite* flow = engine.FindLineSprite(engine.FindIcon("N1"), engine.FindIcon("D2"), "12");
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flow->GetAccess(), "Permit");
  EXPECT_EQ(flow->GetName(), "web");
  EXPECT_EQ(flow->GetProto(), 6);
  EXPECT_EQ(flow->GetPriority(), 0);
  // Connecting again under another access filter changes the existing flow in place, so the
  // pointer found above stays valid and the count stays 2.
  engine.SetAccessFilter("Deny");
  engine.ClickPair("N1", "D2");
  EXPECT_EQ(engine.LineCount(), 2u);
  EXPECT_EQ(flow->GetAccess(), "Deny");
  engine.ClickPair("N1", "N1");  // a flow to itself is allowed for a service
  EXPECT_EQ(engine.LineCount(), 3u);
}

TEST(GraphicalEngineTools, DisconnectRemovesFlowsOneWayAndRoutesEitherWay) {
  OpenEngine engine;
  engine.LoadSmallScene();
  GImageSprite* n1 = engine.FindIcon("N1");
  GImageSprite* d2 = engine.FindIcon("D2");
  engine.PushLine(new GLineSprite(n1, d2, "12", "Permit", "web", 0, 6));
  engine.PushLine(new GLineSprite(n1, d2, "13", "Deny", "mail", 0, 6));
  engine.PushLine(new GLineSprite(d2, n1, "Routes", "Any", "", 0, 0));
  engine.SetTool(kToolDisconnect);

  // Flows are matched by direction, routes are not: going from D2 to N1 leaves both flows in
  // place.
  EXPECT_TRUE(engine.ClickPair("D2", "N1"));  // the flows go N1 to D2: only the route goes
  EXPECT_EQ(engine.MoveSprite(), nullptr);
  EXPECT_EQ(engine.LineCount(), 2u);
  EXPECT_EQ(engine.FindLineSprite(n1, d2, "Routes"), nullptr);

  engine.SetAccessFilter("Deny");
  // With the filter on "Deny" the permitted flow of service 12 is hidden and so survives.
  engine.ClickPair("N1", "D2");  // only what the filters show
  ASSERT_EQ(engine.LineCount(), 1u);
  EXPECT_EQ(engine.Line(0)->GetService(), "12");
  engine.SetAccessFilter("Any");
  engine.ClickIcon("N1");
  bool redraw = true;
  engine.HandleViewportClick(redraw, 700, 20);  // empty space keeps the selection
  EXPECT_FALSE(redraw);
  EXPECT_EQ(engine.MoveSprite(), n1);
  engine.ClickIcon("D2");
  EXPECT_EQ(engine.LineCount(), 0u);
}

// The filter's prefix, matched with its case, selects the protocol: 58 for ICMPv6, 1 for ICMP, and
// 6 (TCP) for the other filters here.
TEST(GraphicalEngineTools, ServiceFilterSetsTheProtocolOfNewFlows) {
  struct Case {
    const char* filter;
    int proto;
  } cases[] = {{"ICMPv6128-0", 58}, {"ICMPv48-0", 1}, {"icmpv6128-0", 6}, {"12", 6}, {"Routes", 6}};
  OpenEngine engine;
  engine.LoadSmallScene();
  for (const Case& c : cases) {
    engine.SetTool(kToolInformation);
    // Selects an icon in each round, so the last check shows that a change of service filter drops
    // the selection.
    engine.ClickIcon("N1");
    engine.SetServiceFilter(c.filter);
    EXPECT_EQ(engine.ServiceProto(), c.proto) << c.filter;
    EXPECT_EQ(engine.MoveSprite(), nullptr) << c.filter;
  }
}

TEST(GraphicalEngineTools, InformationShowsOnlyTheSelectedIconsFlows) {
  OpenEngine engine;
  engine.LoadSmallScene();
  GImageSprite* n1 = engine.FindIcon("N1");
  GImageSprite* d2 = engine.FindIcon("D2");
  GImageSprite* n3 = engine.FindIcon("N3");
  engine.PushLine(new GLineSprite(n3, d2, "12", "Deny", "web", 0, 6));  // red
  engine.SetServiceFilter("13");                                         // shows no flow
  engine.GenerateViewport();
  // Red already on the canvas with no flow shown; the later counts are measured against it.
  const int red = drawtest::CountColour(engine.mWorld, drawtest::kRed);
  engine.SetTool(kToolInformation);
  engine.ClickIcon("N1");
  engine.GenerateViewport();
  EXPECT_EQ(drawtest::CountColour(engine.mWorld, drawtest::kRed), red);  // not a flow of N1
  engine.ClickIcon("N3");
  engine.GenerateViewport();
  // With N3 selected its flow is drawn although the service filter 13 does not match it; the
  // margin of 20 pixels asks for a real line.
  EXPECT_GT(drawtest::CountColour(engine.mWorld, drawtest::kRed), red + 20);
  (void)n1;
}

}  // namespace
