/*
 * Checks the sprites of the map without an engine: icon positions, hit boxes and addresses, the
 * ids and bulges of arcs, the arc filters, and drag sprites that restore the canvas. Each test
 * calls InstalledBase before it makes sprites, whose places are fractions of the canvas from 0 to
 * 1. Rendering arcs also uses the globals gLastArc, gArcIndex and gArcLabels, which have to be
 * reset before a series of arcs is drawn.
 */
#include "graphics/GSprite.h"

#include <gtest/gtest.h>

#include "acl/ACLEntry.h"
#include "acl/acltext.h"
#include "tests/graphics/GraphicsTest.h"
#include "tests/graphics/draw/DrawTestUtil.h"

namespace {

TEST(GSprite, PositionsAreClampedAndHitBoxesAre23PixelsWide) {
  graphicstest::InstalledBase();
  GNet net(5, 1.5, -0.2, "lan");
  EXPECT_DOUBLE_EQ(net.GetX(), 1.0);
  EXPECT_DOUBLE_EQ(net.GetY(), 0.0);
  net.SetX(0.5);
  net.SetY(0.5);
  // The net at (0.5, 0.5) has its centre at pixel (360, 272). A click up to 11 pixels away on
  // either axis hits, which makes 11 + 1 + 11 = 23 pixels.
  cpRender canvas(720, 544, 72, 72);
  struct Case {
    int dx, dy;
    bool hit;
  } cases[] = {{0, 0, true}, {11, 11, true}, {-11, -11, true}, {12, 0, false}, {0, 12, false}, {-12, -12, false}};
  for (const Case& c : cases) EXPECT_EQ(net.IsClick(360 + c.dx, 272 + c.dy, canvas), c.hit) << c.dx << "," << c.dy;
}

TEST(GSprite, IdentitiesIconsAndAddresses) {
  graphicstest::InstalledBase();
  GNet net(5, 0, 0, "lan");
  GDev dev(5, 0, 0, "edge", "10.0.0.5", 0);
  EXPECT_EQ(net.UniqueID(), "N5");
  EXPECT_EQ(dev.UniqueID(), "D5");
  EXPECT_STREQ(GDev::IconFile(42), "gDeviceIcons/server.png");
  EXPECT_STREQ(GDev::IconFile(-1), "gDeviceIcons/ios.png");
  EXPECT_STREQ(GDev::IconFile(9), "gDeviceIcons/force10.png");
  GDev server(6, 0, 0, "s", "", 42);
  GDev other(7, 0, 0, "t", "", 11);
  EXPECT_EQ(server.Image(), other.Image());  // one cached image per file
  EXPECT_EQ(server.Image()->Width(), 32u);
  EXPECT_NE(server.Image(), net.Image());

  ACLEntry entry;
  EXPECT_TRUE(net.UpdateSourceAddress(entry));
  EXPECT_TRUE(entry.mSourceIsNetwork);
  EXPECT_EQ(entry.mSourceNetworkID, 5u);
  EXPECT_TRUE(dev.UpdateTargetAddress(entry));
  cpAddr_t address;
  int prefix = 0;
  // The expected address comes from the same text parser, so the bytes of the whole cpAddr_t can
  // be compared.
  ASSERT_TRUE(ACLTextToAddressAndMask("10.0.0.5", address, prefix, false));
  EXPECT_EQ(entry.mTargetCIDR, prefix);
  EXPECT_EQ(0, memcmp(&entry.mTarget, &address, sizeof address));
  EXPECT_FALSE(entry.mTargetIsNetwork);
  // An address text that cannot be parsed makes the update report failure.
  GDev broken(8, 0, 0, "b", "not-an-address", 0);
  EXPECT_FALSE(broken.UpdateSourceAddress(entry));
}

TEST(GSprite, ArcsOfOnePairFanOutAndTakeSerialIds) {
  graphicstest::InstalledBase();
  GNet a(1, 0.2, 0.5, "a");
  GNet b(2, 0.8, 0.5, "b");
  GLineSprite first(&a, &b, "12", "Permit", "web", 0, 6);
  GLineSprite second(&b, &a, "13", "Permit", "mail", 0, 6);
  GLineSprite third(&a, &b, "14", "deny", "ssh", 0, 6);
  // Compares ids relative to each other, so the result does not depend on how many arcs were made
  // earlier in the process.
  EXPECT_EQ(std::stoi(second.UniqueID()), std::stoi(first.UniqueID()) + 1);
  EXPECT_EQ(first.GetBulge(), 0);
  cpRender canvas(720, 544, 72, 72);
  canvas.Fill(255, 255, 255);
  // Starts the fan-out afresh; the bulges below count from the first arc rendered after this.
  gLastArc = nullptr;
  gArcIndex = 0;
  gArcLabels = false;
  for (GLineSprite* arc : {&first, &second, &third}) arc->Render(canvas);
  // The arcs join the same two icons, and the second counts with the others although it runs from
  // b to a: the bulge goes 20, 20, 40 while the flip alternates.
  EXPECT_EQ(first.GetBulge(), 20);
  EXPECT_EQ(second.GetBulge(), 20);
  EXPECT_EQ(third.GetBulge(), 40);
  EXPECT_TRUE(first.GetFlip());
  EXPECT_FALSE(second.GetFlip());
  EXPECT_TRUE(third.GetFlip());
  // "deny" in small letters is no Deny: no arc is red.
  EXPECT_EQ(drawtest::CountColour(canvas, drawtest::kRed), 0);
  EXPECT_GT(drawtest::CountColour(canvas, 0x00C800), 0);

  // A copy keeps the id but not the drawing state, so its bulge is 0 again.
  GLineSprite copy(third);
  EXPECT_EQ(copy.UniqueID(), third.UniqueID());
  EXPECT_EQ(copy.GetBulge(), 0);
  first = third;
  EXPECT_EQ(first.UniqueID(), third.UniqueID());
  EXPECT_EQ(first.GetBulge(), 20);  // assignment keeps the target's drawing
}

TEST(GSprite, VisibilityFollowsBothFiltersAndNeverShowsRoutes) {
  graphicstest::InstalledBase();
  GNet a(1, 0.2, 0.5, "a");
  GNet b(2, 0.8, 0.5, "b");
  GLineSprite deny(&a, &b, "12", "Deny", "web", 0, 6);
  GLineSprite permit(&a, &b, "12", "Permit", "web", 0, 6);
  GLineSprite route(&a, &b, "Routes", "Any", "", 0, 0);
  struct Case {
    const char* access;
    const char* service;
    bool deny, permit;
  } cases[] = {
      {"Any", "Any", true, true}, {"Deny", "Any", true, false}, {"Any", "12", true, true},
      {"Any", "13", false, false}, {"Permit", "12", false, true}, {"Any", "Routes", false, false},
  };
  // In the last case the service filter equals the route's own service, and the route must still
  // stay hidden.
  for (const Case& c : cases) {
    EXPECT_EQ(deny.IsVisibleArc(c.access, c.service), c.deny) << c.access << " " << c.service;
    EXPECT_EQ(permit.IsVisibleArc(c.access, c.service), c.permit) << c.access << " " << c.service;
    EXPECT_FALSE(route.IsVisibleArc(c.access, c.service));
  }
}

TEST(GSprite, DragSpritesPutBackWhatTheyCovered) {
  graphicstest::InstalledBase();
  cpRender canvas(200, 100, 72, 72);
  canvas.Fill(10, 20, 30);
  const cpRawImage clean(*canvas.GetImagePtr());
  GDragSprite icon;
  icon.SetX(0.5);
  icon.SetY(0.5);
  icon.Render(canvas);
  EXPECT_NE(clean, *canvas.GetImagePtr());
  icon.Erase(canvas);
  EXPECT_EQ(clean, *canvas.GetImagePtr());

  GNet from(1, 0.2, 0.3, "a");
  GDragLine line;
  line.mFrom = &from;
  line.mX = 0.7;
  line.mY = 0.6;
  line.mAccess = "Deny";
  line.mService = "12";
  line.Render(canvas);
  EXPECT_GT(drawtest::CountColour(canvas, drawtest::kRed), 0);
  // Erase restores the pixels but leaves the line marked as drawn; clear resets that mark.
  line.Erase(canvas);
  EXPECT_EQ(clean, *canvas.GetImagePtr());
  EXPECT_TRUE(line.Drawn());
  line.clear();
  EXPECT_FALSE(line.Drawn());
}

}  // namespace
