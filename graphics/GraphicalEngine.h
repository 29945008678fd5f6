#ifndef VANTREL_GRAPHICS_GRAPHICALENGINE_H
#define VANTREL_GRAPHICS_GRAPHICALENGINE_H

#include <string>

#include "acl/ACLList.h"
#include "base/cpBufferArray.h"
#include "base/cpConfig.h"
#include "base/cpPtrArray.h"
#include "base/cpStringTable.h"
#include "graphics/GSprite.h"
#include "graphics/draw/cpRender.h"

// The tools of the graphical view, by code.
enum GraphicalTool {
  kToolZoomIn = 0,
  kToolZoomOut = 1,
  kToolPan = 2,
  kToolMove = 3,
  kToolConnect = 4,
  kToolDisconnect = 5,
  kToolInformation = 6,
  kToolEntryList = 7,
};

// The one scene of the graphical view: network and device icons, the flows
// between them, the current tool and filters, and the pictures the browser
// shows. Positions of icons are fractions of the scene; the world canvas is
// (720 << zoom) x (544 << zoom) pixels and the viewport a 720 x 544 crop of it.
// The tables, coordinates and list are filled by the scene storage before
// Reload and stored by it after Save; the engine itself touches no database
// or file except the tool button images it reads at construction.
class GraphicalEngine {
 public:
  static constexpr int kViewWidth = 720;
  static constexpr int kViewHeight = 544;
  static constexpr int kPanWidth = 144;
  static constexpr int kPanHeight = 108;
  static constexpr int kMaxZoom = 4;
  static constexpr int kToolCount = 8;

  GraphicalEngine();
  virtual ~GraphicalEngine();
  GraphicalEngine(const GraphicalEngine&) = delete;
  GraphicalEngine& operator=(const GraphicalEngine&) = delete;

  virtual void GetOnscreenViewportSize(int& width, int& height) const;

  // Pictures, redrawn only when the scene changed since the last drawing.
  void GenerateViewport();
  void GenerateViewport(cpRender& canvas, bool simple);
  void GeneratePanTool();
  void GetVisibleViewportArea(int& left, int& top, int& width, int& height) const;
  void SetZoomCenter(bool& redraw, int x, int y);
  bool SetZoomLevel(int level);
  void HandleWheel(bool&, int, int, bool) {}
  void HandleViewportMove(bool& redraw, int, int) { redraw = false; }
  void HandleViewportUp(bool& redraw, int, int) { redraw = false; }

  // Sprites; the scene owns every sprite pushed.
  void Push(GSprite* sprite);
  void PushNet(GNet* net);
  void PushDev(GDev* dev);
  void PushLine(GLineSprite* line);
  bool SetMoveSprite(GImageSprite* sprite);
  void SetNetCoords(double x, double y, int id);
  void SetDeviceCoords(double x, double y, int id);
  // The stored position, clamped to the scene; false when none is stored.
  bool GetNetCoords(double& x, double& y, int id) const;
  bool GetDeviceCoords(double& x, double& y, int id) const;

  // Tools, clicks and filters.
  void SetTool(int tool);
  void HandleViewportClick(bool& redraw, int x, int y);
  void HandlePanToolClick(bool& redraw, int x, int y);
  GImageSprite* ClickedImageSprite(int x, int y) const;
  GLineSprite* ClickedLineSprite(int x, int y) const;
  GLineSprite* FindLineSprite(GImageSprite* a, GImageSprite* b, const std::string& service) const;
  void SetServiceFilter(const std::string& filter);
  void SetAccessFilter(const std::string& filter);

  // Rules from the picture and back.
  static void BuildPolicyList(ACLList& list, cpPtrArray& arcs);
  void Save();
  void Reload();
  std::string LookupServiceName(const std::string& key) const;

  // Read-only views for the daemon and tests.
  int Tool() const { return mTool; }
  int ZoomLevel() const { return mZoomLevel; }
  int ZoomCenterX() const { return mZoomCenterX; }
  int ZoomCenterY() const { return mZoomCenterY; }
  GImageSprite* MoveSprite() const { return mMoveSprite; }
  const std::string& AccessFilter() const { return mAccessFilter; }
  const std::string& ServiceFilter() const { return mServiceFilter; }
  int ServiceProto() const { return mServiceProto; }
  bool ViewportDirty() const { return mViewportDirty; }
  bool PanToolDirty() const { return mPanToolDirty; }
  uint32_t LineCount() const { return mLines.size(); }
  GLineSprite* Line(uint32_t i) const { return static_cast<GLineSprite*>(const_cast<cpPtrArray&>(mLines).Get(i)); }
  uint32_t IconCount() const { return mImageSprites.size(); }
  GImageSprite* Icon(uint32_t i) const {
    return static_cast<GImageSprite*>(const_cast<cpPtrArray&>(mImageSprites).Get(i));
  }
  // The icon of a unique id ("N" or "D" and the record's id), or null.
  GImageSprite* FindIcon(const std::string& uniqueId) const;

  cpStringTable mNetworks;
  cpStringTable mDevices;
  cpStringTable mServices;
  cpConfig mCoords;
  ACLList mList;

 protected:
  int mTool = kToolZoomIn;
  cpBufferArray mToolImages;
  cpBufferArray mToolSelectedImages;
  cpRender mWorld;
  cpRender mPanTool;
  cpRender mPanBackground;
  cpRender mOverview;
  cpPtrArray mSprites;
  cpPtrArray mNets;
  cpPtrArray mDevs;
  cpPtrArray mImageSprites;
  cpPtrArray mLines;
  bool mViewportDirty = true;
  bool mPanToolDirty = true;
  int mZoomCenterX = 0;
  int mZoomCenterY = 0;
  int mZoomLevel = 0;
  GImageSprite* mMoveSprite = nullptr;
  std::string mAccessFilter;
  std::string mServiceFilter;
  int mServiceProto = 6;
  GDragSprite mDragSprite;
  GDragLine mDragLine;

 private:
  bool GetCoords(double& x, double& y, int id, const char* xKey, const char* yKey) const;
  // The icons of the tables, each at its stored place or a new one.
  void LoadIcons();
  void SetCoords(double x, double y, int id, const char* xKey, const char* yKey);
  void SelectClicked(bool& redraw, int x, int y);
  void Connect(bool& redraw, int x, int y);
  void Disconnect(bool& redraw, int x, int y);
  // Removes every arc the test accepts; answers whether any went.
  template <typename Test>
  bool RemoveLines(Test test);
};

#endif
