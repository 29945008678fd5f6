/*
 * Holds the scene in memory, draws it and applies clicks to it. Changes only mark the viewport or
 * the pan picture as outdated; GenerateViewport and GeneratePanTool redraw on request, and the
 * second runs the first because its background is a shrunken copy of the simple drawing. mSprites
 * frees the sprites, while mNets, mDevs, mImageSprites, mLines and mMoveSprite only point at them
 * and must let go of a sprite before it is freed. A click arrives in viewport pixels, is turned
 * into world pixels and goes to the current tool, which may need two clicks joined by mMoveSprite.
 */
#include "graphics/GraphicalEngine.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>

#include "acl/acltext.h"

namespace {

// Filter value for no restriction. Connect makes nothing while it is the service filter, and takes
// permit where it is the access filter.
const char kAny[] = "Any";

// Button files by tool code, plain and selected.
const char* const kToolFiles[GraphicalEngine::kToolCount][2] = {
    {"gButtons/zoom_in.png", "gButtons/zoom_in_selected.png"},
    {"gButtons/zoom_out.png", "gButtons/zoom_out_selected.png"},
    {"gButtons/pan.png", "gButtons/pan_selected.png"},
    {"gButtons/move.png", "gButtons/move_selected.png"},
    {"gButtons/add.png", "gButtons/add_selected.png"},
    {"gButtons/disconnect.png", "gButtons/disconnect_selected.png"},
    {"gButtons/show_info.png", "gButtons/show_info_selected.png"},
    {"gButtons/entry_list.png", "gButtons/entrylist_selected.png"},
};

const uint32_t kMaxButtonBytes = 1u << 20;

// An unreadable file leaves an empty buffer, so both arrays always hold a
// button for every tool.
void ReadButton(cpBufferArray& array, const char* name) {
  cpBuffer* bytes = new cpBuffer;
  (void)bytes->ReadFile(ImageFilePath(name).c_str(), kMaxButtonBytes);
  array.Push(bytes);
}

// The list's qsort passes the address of a slot, and the slot holds the sprite pointer, hence the
// double indirection.
const GLineSprite* ArcAt(const void* slot) { return *static_cast<const GLineSprite* const*>(slot); }

// Reversed text order: "Permit" sorts after "Deny", so it comes out first.
int CompareTextsDescending(const std::string& a, const std::string& b) {
  const int order = a.compare(b);
  return order > 0 ? -1 : (order < 0 ? 1 : 0);
}

// Arcs of one pair together, "Permit" before "Deny", then by label.
int CompareArcsForDrawing(const void* left, const void* right) {
  const GLineSprite* a = ArcAt(left);
  const GLineSprite* b = ArcAt(right);
  if (int order = CompareArcPairs(a, b)) return order;
  if (int order = CompareTextsDescending(a->GetAccess(), b->GetAccess())) return order;
  return CompareTextsDescending(a->GetName(), b->GetName());
}

// As for drawing, and within a pair the arcs of one direction together, so
// that labels of the two directions do not interleave.
int CompareArcsForLabels(const void* left, const void* right) {
  const GLineSprite* a = ArcAt(left);
  const GLineSprite* b = ArcAt(right);
  if (int order = CompareArcPairs(a, b)) return order;
  // The first icon's address serves as the sort key, which tells the two directions of a pair
  // apart. Which direction comes first may differ between runs; only the grouping counts. The
  // addresses are compared as integers because < on unrelated pointers has no specified result.
  const uintptr_t firstA = reinterpret_cast<uintptr_t>(a->GetA()), firstB = reinterpret_cast<uintptr_t>(b->GetA());
  if (firstA != firstB) return firstA > firstB ? -1 : 1;
  if (int order = CompareTextsDescending(a->GetAccess(), b->GetAccess())) return order;
  return CompareTextsDescending(a->GetName(), b->GetName());
}

}  // namespace

GraphicalEngine::GraphicalEngine()
    : mWorld(kViewWidth, kViewHeight, 72, 72),
      mPanTool(kPanWidth, kPanHeight, 72, 72),
      mPanBackground(kPanWidth, kPanHeight, 72, 72),
      mOverview(kViewWidth, kViewHeight, 72, 72),
      mSprites(GSprite::FreeProc),
      mAccessFilter(kAny) {
  // Goes through the setter so that mServiceProto is derived too. The filter is still empty here,
  // so the setter's test for an unchanged value does not stop it.
  SetServiceFilter(kAny);
  for (const auto& files : kToolFiles) {
    ReadButton(mToolImages, files[0]);
    ReadButton(mToolSelectedImages, files[1]);
  }
  Reload();
}

GraphicalEngine::~GraphicalEngine() {
  // The borrowed pointers go first and mSprites last, since clearing mSprites frees the sprites
  // the others point at.
  mMoveSprite = nullptr;
  mNets.clear();
  mDevs.clear();
  mImageSprites.clear();
  mLines.clear();
  mSprites.clear();
}

void GraphicalEngine::GetOnscreenViewportSize(int& width, int& height) const {
  width = kViewWidth;
  height = kViewHeight;
}

// Centres the view on the zoom centre and pushes it back inside the world. At zoom 1 the world is
// 1440 x 1088: a centre of (100, 1000) gives left 100 - 360 = -260, raised to 0, and top 1000 -
// 272 = 728, lowered to 1088 - 544 = 544.
void GraphicalEngine::GetVisibleViewportArea(int& left, int& top, int& width, int& height) const {
  GetOnscreenViewportSize(width, height);
  left = mZoomCenterX - width / 2;
  top = mZoomCenterY - height / 2;
  // The size is limited before the corner, because the corner's upper bound is the world less the
  // size and must not be negative.
  width = std::clamp(width, 0, mWorld.Width());
  height = std::clamp(height, 0, mWorld.Height());
  left = std::min(std::max(left, 0), mWorld.Width() - width);
  top = std::min(std::max(top, 0), mWorld.Height() - height);
}

// Takes world pixels of the current zoom level. The world canvas holds the whole scene, so moving
// the centre outdates only the frame in the pan picture, not the viewport. redraw is overwritten
// on both paths.
void GraphicalEngine::SetZoomCenter(bool& redraw, int x, int y) {
  redraw = false;
  if (x == mZoomCenterX && y == mZoomCenterY) return;
  mZoomCenterX = x;
  mZoomCenterY = y;
  mPanToolDirty = true;
  redraw = true;
}

// Keeps the centre on the same spot of the scene by scaling it with the world: from level 1 to 3,
// (300, 200) becomes (1200, 800). Going down drops the low bits, so 301 at level 1 is 150 at level
// 0 and 300 when back at 1. Answers false when the clamped level is the current one, as when
// zooming in at kMaxZoom.
bool GraphicalEngine::SetZoomLevel(int level) {
  level = std::clamp(level, 0, kMaxZoom);
  if (level == mZoomLevel) return false;
  const int previous = mZoomLevel;
  if (level > mZoomLevel) {
    mZoomCenterX *= 1 << (level - mZoomLevel);
    mZoomCenterY *= 1 << (level - mZoomLevel);
  } else {
    mZoomCenterX >>= mZoomLevel - level;
    mZoomCenterY >>= mZoomLevel - level;
  }
  mZoomLevel = level;
  mViewportDirty = true;
  if (mWorld.Width() != kViewWidth << level) mWorld.Resize(kViewWidth << level, kViewHeight << level);
  // The smaller canvases of the lower levels come from the heap, among what
  // the deeper ones left there: give the system back what is free now.
  if (level < previous) malloc_trim(0);
  return true;
}

// The overview is drawn before the pan background is shrunk from it. It keeps the size of level 0
// at each zoom, so the pan picture does not depend on the level. A new background outdates the pan
// picture as well.
void GraphicalEngine::GenerateViewport() {
  if (!mViewportDirty) return;
  GenerateViewport(mWorld, false);
  GenerateViewport(mOverview, true);
  mPanBackground.StretchDraw(mOverview, 0, 0, mOverview.Width(), mOverview.Height(), 0, 0, mPanBackground.Width(),
                             mPanBackground.Height(), false);
  mViewportDirty = false;
  mPanToolDirty = true;
}

// The order of the calls is the order of painting: routes lie under the icons, flows over them.
// The simple form stops after the icons and shows neither the selection nor the flows.
void GraphicalEngine::GenerateViewport(cpRender& canvas, bool simple) {
  canvas.Fill(245, 245, 255);
  const bool information = mTool == kToolInformation && mMoveSprite != nullptr;
  // Labels are wanted where flows of several services can appear together: with no service filter,
  // or when the information tool shows what touches the selected icon.
  gArcLabels = mServiceFilter == kAny || information;
  // Sorts mLines itself, so an index into it does not keep its meaning across a drawing. What
  // needs another order, such as BuildPolicyList, sorts again.
  mLines.qsort(gArcLabels ? CompareArcsForLabels : CompareArcsForDrawing);
  // Globals from outside the engine; reset for each canvas so that the overview does not start
  // from what drawing the world left in them.
  gLastArc = nullptr;
  gArcIndex = 0;
  for (uint32_t i = 0; i < mLines.size(); ++i)
    if (Line(i)->IsRoute()) Line(i)->Render(canvas);
  for (uint32_t i = 0; i < mImageSprites.size(); ++i) {
    if (simple)
      Icon(i)->RenderSimple(canvas);
    else
      Icon(i)->Render(canvas);
  }
  if (simple) return;
  if (mMoveSprite != nullptr) mMoveSprite->RenderHighlighted(canvas);
  for (uint32_t i = 0; i < mLines.size(); ++i) {
    GLineSprite* line = Line(i);
    if (line->IsRoute()) continue;
    // With the information tool an icon's flows in both directions are shown whatever the two
    // filters say.
    const bool passes = information ? (line->GetA() == mMoveSprite || line->GetB() == mMoveSprite)
                                    : line->IsVisibleArc(mAccessFilter, mServiceFilter);
    if (passes) line->Render(canvas);
  }
}

void GraphicalEngine::GeneratePanTool() {
  // Must come before the test below, since it renews the background and may itself outdate the pan
  // picture.
  GenerateViewport();
  if (!mPanToolDirty) return;
  *mPanTool.GetImagePtr() = *mPanBackground.GetImagePtr();
  int area[4];
  GetVisibleViewportArea(area[0], area[1], area[2], area[3]);
  // From world pixels to pan pixels: the shift undoes the zoom, and 720 / 144 = 5 is the scale. At
  // zoom 1, left 360, top 544 and size 720 x 544 become 36, 54 and 72 x 54.
  for (int& value : area) value = (value >> mZoomLevel) / 5;
  mPanTool.FrameRect(area[0], area[1], area[2], area[3], 255, 0, 0);
  mPanToolDirty = false;
}

void GraphicalEngine::Push(GSprite* sprite) {
  mSprites.Push(sprite);
  mViewportDirty = true;
}

// The typed list serves Save, the icon list serves drawing and clicks, and the last push hands the
// sprite to the owning list.
void GraphicalEngine::PushNet(GNet* net) {
  mNets.Push(net);
  mImageSprites.Push(net);
  Push(net);
}

void GraphicalEngine::PushDev(GDev* dev) {
  mDevs.Push(dev);
  mImageSprites.Push(dev);
  Push(dev);
}

void GraphicalEngine::PushLine(GLineSprite* line) {
  mLines.Push(line);
  Push(line);
}

// Null clears the selection. The viewport is outdated because the selected icon is drawn
// highlighted; callers also count on this after changing the scene.
bool GraphicalEngine::SetMoveSprite(GImageSprite* sprite) {
  if (sprite == mMoveSprite) return false;
  mViewportDirty = true;
  mMoveSprite = sprite;
  return true;
}

// The prefix keeps networks and devices of equal id apart: network 12 uses "NX12" and "NY12",
// device 12 "DX12" and "DY12".
void GraphicalEngine::SetCoords(double x, double y, int id, const char* xKey, const char* yKey) {
  mCoords.SetConfigValue(xKey + std::to_string(id), x);
  mCoords.SetConfigValue(yKey + std::to_string(id), y);
}

void GraphicalEngine::SetNetCoords(double x, double y, int id) { SetCoords(x, y, id, "NX", "NY"); }
void GraphicalEngine::SetDeviceCoords(double x, double y, int id) { SetCoords(x, y, id, "DX", "DY"); }

bool GraphicalEngine::GetCoords(double& x, double& y, int id, const char* xKey, const char* yKey) const {
  const std::string xName = xKey + std::to_string(id);
  // The null default tells a missing key from a stored one; the cast picks the text overload. Only
  // x decides whether a place is stored, and a missing y reads as 0.5, the middle.
  if (mCoords.GetConfigValue(xName, static_cast<const char*>(nullptr)) == nullptr) return false;
  x = std::clamp(mCoords.GetConfigValue(xName, 0.5), 0.0, 1.0);
  y = std::clamp(mCoords.GetConfigValue(yKey + std::to_string(id), 0.5), 0.0, 1.0);
  return true;
}

bool GraphicalEngine::GetNetCoords(double& x, double& y, int id) const { return GetCoords(x, y, id, "NX", "NY"); }
bool GraphicalEngine::GetDeviceCoords(double& x, double& y, int id) const { return GetCoords(x, y, id, "DX", "DY"); }

GImageSprite* GraphicalEngine::FindIcon(const std::string& uniqueId) const {
  for (uint32_t i = 0; i < mImageSprites.size(); ++i)
    if (Icon(i)->UniqueID() == uniqueId) return Icon(i);
  return nullptr;
}

void GraphicalEngine::SetTool(int tool) {
  tool = std::clamp(tool, 0, kToolCount - 1);
  if (tool == mTool) return;
  mTool = tool;
  // Zooming and panning keep the selection, so the user can look around without losing it; another
  // tool starts with nothing selected.
  if (tool != kToolZoomIn && tool != kToolZoomOut && tool != kToolPan) SetMoveSprite(nullptr);
}

void GraphicalEngine::SetServiceFilter(const std::string& filter) {
  if (filter == mServiceFilter) return;
  mServiceFilter = filter;
  // The protocol given to flows that Connect makes: 1 is ICMP, 58 ICMPv6 and 6 TCP, which also
  // stands for numbered services and "Any".
  if (filter.compare(0, 6, "ICMPv4") == 0)
    mServiceProto = 1;
  else if (filter.compare(0, 6, "ICMPv6") == 0)
    mServiceProto = 58;
  else
    mServiceProto = 6;
  // Ends a half-made connection, whose second click would otherwise complete it under the new
  // service.
  SetMoveSprite(nullptr);
  mViewportDirty = true;
}

void GraphicalEngine::SetAccessFilter(const std::string& filter) {
  if (filter == mAccessFilter) return;
  mAccessFilter = filter;
  SetMoveSprite(nullptr);
  mViewportDirty = true;
}

GImageSprite* GraphicalEngine::ClickedImageSprite(int x, int y) const {
  for (uint32_t i = 0; i < mImageSprites.size(); ++i)
    if (Icon(i)->IsClick(x, y, mWorld)) return Icon(i);
  return nullptr;
}

GLineSprite* GraphicalEngine::ClickedLineSprite(int x, int y) const {
  for (uint32_t i = 0; i < mLines.size(); ++i) {
    GLineSprite* line = Line(i);
    if (line->IsVisibleArc(mAccessFilter, mServiceFilter) && line->IsClick(x, y, mWorld)) return line;
  }
  return nullptr;
}

// A flow has a direction, so a to b does not match b to a; a route matches either way round.
GLineSprite* GraphicalEngine::FindLineSprite(GImageSprite* a, GImageSprite* b, const std::string& service) const {
  const bool routes = service == GLineSprite::kRoutes;
  for (uint32_t i = 0; i < mLines.size(); ++i) {
    GLineSprite* line = Line(i);
    if (line->GetService() != service) continue;
    if ((line->GetA() == a && line->GetB() == b) || (routes && line->GetA() == b && line->GetB() == a)) return line;
  }
  return nullptr;
}

// Scales a click by world size over pan size. At zoom 2 the world is 2880 x 2176, so (72, 54)
// becomes 2880 * 72 / 144 = 1440 and 2176 * 54 / 108 = 1088. Clamping the click first keeps the
// result inside the world.
void GraphicalEngine::HandlePanToolClick(bool& redraw, int x, int y) {
  const unsigned px = static_cast<unsigned>(std::clamp(x, 0, kPanWidth - 1));
  const unsigned py = static_cast<unsigned>(std::clamp(y, 0, kPanHeight - 1));
  SetZoomCenter(redraw, static_cast<int>(unsigned(mWorld.Width()) * px / kPanWidth),
                static_cast<int>(unsigned(mWorld.Height()) * py / kPanHeight));
}

// Only ever raises redraw. A click on empty ground finds null and so clears the selection.
void GraphicalEngine::SelectClicked(bool& redraw, int x, int y) {
  if (SetMoveSprite(ClickedImageSprite(x, y))) redraw = true;
}

void GraphicalEngine::HandleViewportClick(bool& redraw, int x, int y) {
  redraw = false;
  int left = 0, top = 0, width = 0, height = 0;
  GetVisibleViewportArea(left, top, width, height);
  // Added as doubles, since a huge x from a request could overflow an int; the limits below then
  // make the cast back to int fit.
  double wx = double(x) + left, wy = double(y) + top;
  if (wx < 0)
    wx = 0;
  else if (wx > mWorld.Width() - 1)
    wx = mWorld.Width() - 1;
  if (wy < 0)
    wy = 0;
  else if (wy > mWorld.Height() - 1)
    wy = mWorld.Height() - 1;
  const double scale = double(1 << mZoomLevel);
  // Place as a fraction of the scene, independent of zoom. At zoom 1 with the view's left at 360,
  // a click at x 100 is world pixel 460, and 460 / 2 / 720 is about 0.319.
  const double px = wx / scale / kViewWidth, py = wy / scale / kViewHeight;
  const int ix = static_cast<int>(wx), iy = static_cast<int>(wy);
  switch (mTool) {
    case kToolZoomIn:
      // The centre is set first, in pixels of the old level, because SetZoomLevel then scales it
      // to the new one.
      SetZoomCenter(redraw, ix, iy);
      if (SetZoomLevel(mZoomLevel + 1)) redraw = true;
      break;
    case kToolZoomOut:
      SetZoomCenter(redraw, ix, iy);
      if (SetZoomLevel(mZoomLevel - 1)) redraw = true;
      break;
    case kToolPan:
      SetZoomCenter(redraw, ix, iy);
      break;
    case kToolMove:
      // The first click picks an icon up and the second puts it down, even on top of another icon.
      // Clearing the selection also outdates the viewport, which SetX and SetY on the sprite do
      // not do here.
      if (mMoveSprite != nullptr) {
        mMoveSprite->SetX(px);
        mMoveSprite->SetY(py);
        SetMoveSprite(nullptr);
        redraw = true;
      } else {
        SelectClicked(redraw, ix, iy);
      }
      break;
    case kToolConnect:
      Connect(redraw, ix, iy);
      break;
    case kToolDisconnect:
      Disconnect(redraw, ix, iy);
      break;
    case kToolInformation:
    case kToolEntryList:
      SelectClicked(redraw, ix, iy);
      break;
    default:
      break;
  }
}

void GraphicalEngine::Connect(bool& redraw, int x, int y) {
  if (mServiceFilter == kAny) return;
  if (mMoveSprite == nullptr) {
    SelectClicked(redraw, x, y);
    return;
  }
  const bool routes = mServiceFilter == GLineSprite::kRoutes;
  GImageSprite* target = ClickedImageSprite(x, y);
  // A second click that misses keeps the first icon selected for another try. A flow may lead from
  // an icon to itself, a route may not.
  if (target == nullptr || (routes && target == mMoveSprite)) return;
  const std::string access = mAccessFilter == kAny ? AccessTypeToText(ACLPermit) : mAccessFilter;
  GLineSprite* line = FindLineSprite(mMoveSprite, target, mServiceFilter);
  // A new line starts with priority 0. An existing flow only takes the new access and keeps its
  // priority and protocol, and an existing route stays as it is, so no duplicate arises.
  if (line == nullptr)
    PushLine(new GLineSprite(mMoveSprite, target, mServiceFilter, access, LookupServiceName(mServiceFilter), 0,
                             mServiceProto));
  else if (!routes)
    line->SetAccess(access);
  SetMoveSprite(nullptr);
  redraw = true;
}

template <typename Test>
bool GraphicalEngine::RemoveLines(Test test) {
  bool removed = false;
  for (uint32_t i = 0; i < mLines.size();) {
    GLineSprite* line = Line(i);
    if (!test(line)) {
      ++i;
      continue;
    }
    // Taken out of mLines before mSprites frees it. The index does not advance, because the
    // shorter list may now hold an untested line there.
    mLines.PopIndex(i);
    mSprites.Delete(line);
    removed = true;
  }
  return removed;
}

// Removes the visible flows from the first icon to the second; only when there were none does it
// remove the route between them, in whichever direction it was made.
void GraphicalEngine::Disconnect(bool& redraw, int x, int y) {
  if (mMoveSprite == nullptr) {
    SelectClicked(redraw, x, y);
    return;
  }
  GImageSprite* target = ClickedImageSprite(x, y);
  if (target == nullptr) return;
  GImageSprite* from = mMoveSprite;
  const bool flows = RemoveLines([&](const GLineSprite* line) {
    return line->IsVisibleArc(mAccessFilter, mServiceFilter) && line->GetA() == from && line->GetB() == target;
  });
  if (!flows) {
    RemoveLines([&](const GLineSprite* line) {
      return line->IsRoute() && ((line->GetA() == from && line->GetB() == target) ||
                                 (line->GetA() == target && line->GetB() == from));
    });
  }
  // Also marks the viewport for redrawing, which RemoveLines does not do.
  SetMoveSprite(nullptr);
  redraw = true;
}
