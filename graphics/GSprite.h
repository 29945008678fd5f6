#ifndef VANTREL_GRAPHICS_GSPRITE_H
#define VANTREL_GRAPHICS_GSPRITE_H

#include <string>

#include "base/cpPtrArray.h"
#include "base/cpStringArray.h"
#include "graphics/draw/cpFont.h"
#include "graphics/draw/cpImage.h"
#include "graphics/draw/cpRender.h"

class ACLEntry;

// A drawable item of the graphical scene.
class GSprite {
 public:
  virtual ~GSprite() {}
  virtual void Render(cpRender& canvas) = 0;
  // The free function of the engine's owning sprite list.
  static void FreeProc(void* sprite);
};

// An icon at a position given as fractions 0..1 of the canvas width and
// height, so that it lands right on every canvas and zoom level. Images come
// from a process-wide cache keyed by file name.
class GImageSprite : public GSprite {
 public:
  GImageSprite(double x, double y, const std::string& name);
  GImageSprite& operator=(const GImageSprite& other);

  void SetX(double x);
  void SetY(double y);
  double GetX() const { return mX; }
  double GetY() const { return mY; }
  std::string GetName() const { return mName; }
  void SetImageFile(const std::string& name);
  const cpRawImage* Image() const { return mImage; }

  // A 23 x 23 pixel square round the icon's centre, whatever its image.
  bool IsClick(int x, int y, const cpRender& canvas) const;
  void Render(cpRender& canvas, const cpRawImage& image, bool noLabel);
  void Render(cpRender& canvas) override { Render(canvas, *mImage, false); }
  void RenderSimple(cpRender& canvas) { Render(canvas, *mImage, true); }
  void RenderHighlighted(cpRender& canvas);
  // The width a label may take: a cell of the first icon grid, less a gap,
  // so that it never runs into its neighbours' labels; a longer name is cut
  // with an ellipsis.
  static int LabelRoom(const cpRender& canvas);

  virtual std::string UniqueID() const = 0;
  // Writes the icon as the entry's source (target); false when it cannot.
  virtual bool UpdateSourceAddress(ACLEntry& entry) const = 0;
  virtual bool UpdateTargetAddress(ACLEntry& entry) const = 0;

  // The icon's centre in canvas pixels.
  int CanvasX(const cpRender& canvas) const { return static_cast<int>(mX * canvas.Width()); }
  int CanvasY(const cpRender& canvas) const { return static_cast<int>(mY * canvas.Height()); }

 protected:
  GImageSprite(const GImageSprite&) = default;

  cpRawImage* mImage = nullptr;
  double mX = 0.0;
  double mY = 0.0;
  std::string mName;
};

class GNet : public GImageSprite {
 public:
  GNet(int id, double x, double y, const std::string& name) : GImageSprite(x, y, name), mID(id) {}
  std::string UniqueID() const override { return "N" + std::to_string(mID); }
  bool UpdateSourceAddress(ACLEntry& entry) const override;
  bool UpdateTargetAddress(ACLEntry& entry) const override;
  int GetID() const { return mID; }

 private:
  int mID;
};

class GDev : public GImageSprite {
 public:
  GDev(int id, double x, double y, const std::string& name, const std::string& address, int type);
  std::string UniqueID() const override { return "D" + std::to_string(mID); }
  bool UpdateSourceAddress(ACLEntry& entry) const override;
  bool UpdateTargetAddress(ACLEntry& entry) const override;
  int GetID() const { return mID; }
  // The icon file of a device type code (codes outside 0..11 are clamped).
  static const char* IconFile(int type);

 private:
  int mID;
  std::string mAddress;
};

// An icon that keeps the canvas pixels under itself so that it can be erased.
class GDragSprite : public GImageSprite {
 public:
  GDragSprite();
  void Render(cpRender& canvas) override;
  std::string UniqueID() const override { return "D"; }
  bool UpdateSourceAddress(ACLEntry&) const override { return true; }
  bool UpdateTargetAddress(ACLEntry&) const override { return true; }
  void Erase(cpRender& canvas);
  void clear() { mDrawn = false; }
  bool Drawn() const { return mDrawn; }

 private:
  int Left(const cpRender& canvas) const;
  int Top(const cpRender& canvas) const;

  cpRawImage mSaved;
  bool mDrawn = false;
};

// A flow from icon A to icon B: an arc arrow labelled with its service, or a
// straight line for the service "Routes".
class GLineSprite : public GSprite {
 public:
  GLineSprite(GImageSprite* a, GImageSprite* b, const std::string& service, const std::string& access,
              const std::string& name, int priority, int proto);
  GLineSprite(const GLineSprite& other);
  GLineSprite& operator=(const GLineSprite& other);

  GImageSprite* GetA() const { return mA; }
  GImageSprite* GetB() const { return mB; }
  const std::string& GetAccess() const { return mAccess; }
  void SetAccess(const std::string& access) { mAccess = access; }
  const std::string& GetService() const { return mService; }
  const std::string& GetName() const { return mName; }
  int GetPriority() const { return mPriority; }
  void SetPriority(int priority) { mPriority = priority; }
  int GetProto() const { return mProto; }
  void SetProto(int proto) { mProto = proto; }
  const std::string& UniqueID() const { return mUniqueID; }
  bool GetFlip() const { return mFlip; }
  int GetBulge() const { return mBulge; }
  bool IsRoute() const { return mService == kRoutes; }

  void Render(cpRender& canvas) override;
  bool IsClick(int x, int y, const cpRender& canvas) const;
  bool IsVisibleArc(const std::string& accessFilter, const std::string& serviceFilter) const;

  static constexpr const char* kRoutes = "Routes";

 private:
  GImageSprite* mA;
  GImageSprite* mB;
  std::string mAccess;
  std::string mService;
  std::string mName;
  int mPriority;
  int mProto;
  std::string mUniqueID;
  bool mFlip = false;
  int mBulge = 0;
};

// A flow being dragged from an icon to a free point; keeps the pixels under it.
class GDragLine : public GSprite {
 public:
  GDragLine() { clear(); }
  void Render(cpRender& canvas) override;
  void Erase(cpRender& canvas);
  void clear() { mDrawn = false; }
  bool Drawn() const { return mDrawn; }

  GImageSprite* mFrom = nullptr;
  double mX = 0.0;
  double mY = 0.0;
  std::string mAccess;
  std::string mService;

 private:
  cpRawImage mSaved;
  bool mDrawn = false;
  int mLeft = 0;
  int mTop = 0;
};

// Shared by one viewport rendering and the arcs it draws: consecutive arcs of
// one icon pair fan out to alternating sides.
extern GLineSprite* gLastArc;
extern int gArcIndex;
extern bool gArcLabels;

// Orders arcs by the unordered pair of icons they join; 0 for arcs of the same pair.
int CompareArcPairs(const GLineSprite* a, const GLineSprite* b);

// Where the view's image files are: the installation's images/ folder.
std::string ImageFilePath(const std::string& name);

#endif
