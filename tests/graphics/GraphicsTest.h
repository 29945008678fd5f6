#ifndef VANTREL_TESTS_GRAPHICS_GRAPHICSTEST_H
#define VANTREL_TESTS_GRAPHICS_GRAPHICSTEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "graphics/GraphicalEngine.h"
#include "tests/records/RecordsTest.h"

namespace graphicstest {

// The test installation (tmp/, lock/) with the shipped images/ linked in,
// where the engine finds its buttons and icons.
inline const std::string& InstalledBase() {
  static const std::string base = [] {
    const std::string dir = TestBaseDir();
    (void)!symlink(VANTREL_TEST_DATA "/../../images", (dir + "images").c_str());
    return dir;
  }();
  return base;
}

struct Row {
  std::vector<std::string> cells;
};

inline void FillTable(cpStringTable& table, uint32_t width, const std::vector<Row>& rows) {
  table.clear();
  table.SetWidth(width);
  for (const Row& row : rows)
    for (const std::string& cell : row.cells) table.PushCopy(cell);
}

// Fixes the installation before anything asks for the base folder, which is
// settled by the first question.
struct InstalledFirst {
  InstalledFirst() { InstalledBase(); }
};

// An engine whose protected canvases and lists the tests may look at; it
// reads its buttons from the test installation.
class OpenEngine : private InstalledFirst, public GraphicalEngine {
 public:
  using GraphicalEngine::mMoveSprite;
  using GraphicalEngine::mOverview;
  using GraphicalEngine::mPanTool;
  using GraphicalEngine::mToolImages;
  using GraphicalEngine::mToolSelectedImages;
  using GraphicalEngine::mWorld;

  // Network 1 at (0.25, 0.5), device 2 (10.0.0.5) at (0.75, 0.5), network 3
  // at (0.5, 0.25); services 12 "web" and 13 "mail".
  void LoadSmallScene() {
    FillTable(mNetworks, 3, {{{"1", "lan", "0"}}, {{"3", "dmz", "0"}}});
    FillTable(mDevices, 5, {{{"2", "edge", "0", "10.0.0.5", "0"}}});
    FillTable(mServices, 3, {{{"12", "web", "0"}}, {{"13", "mail", "0"}}});
    mCoords.clear();
    mList.clear();
    SetNetCoords(0.25, 0.5, 1);
    SetNetCoords(0.5, 0.25, 3);
    SetDeviceCoords(0.75, 0.5, 2);
    Reload();
  }

  // A click on the viewport at the icon's centre (zoom level 0).
  bool ClickIcon(const std::string& uniqueId) {
    GImageSprite* icon = FindIcon(uniqueId);
    EXPECT_NE(icon, nullptr) << uniqueId;
    bool redraw = false;
    if (icon != nullptr) HandleViewportClick(redraw, icon->CanvasX(mWorld), icon->CanvasY(mWorld));
    return redraw;
  }

  // Two clicks of the current tool from one icon to another.
  bool ClickPair(const std::string& from, const std::string& to) {
    ClickIcon(from);
    return ClickIcon(to);
  }
};

}  // namespace graphicstest

#endif
