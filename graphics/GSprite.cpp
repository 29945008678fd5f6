/*
 * Draws the scene's icons and flows, and tells whether a mouse point hits one. Positions are held
 * as fractions and turned into pixels by CanvasX and CanvasY for each canvas, so drawing and hit
 * tests agree on any size. Icons borrow their images from a cache that lives until the process
 * ends. Arcs read and update gLastArc and gArcIndex while they draw, so the order of Render calls
 * shapes them, and an arc's hit test relies on the bulge and side its last Render chose. The two
 * drag items save the pixels beneath them before drawing, and Erase puts these back.
 */
#include "graphics/GSprite.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "acl/ACLEntry.h"
#include "acl/acltext.h"
#include "base/InstallPaths.h"
#include "graphics/IconGrid.h"
#include "graphics/draw/cpImageFile.h"

namespace {

// The pointer array holds void pointers, so the cast back to cpRawImage is what lets delete run
// the image's destructor.
void FreeCachedImage(void* image) { delete static_cast<cpRawImage*>(image); }

const char kNetworkIcon[] = "gDeviceIcons/gNetwork.png";

// By device type code, as the devices table holds it.
const char* const kDeviceIcons[] = {
    "gDeviceIcons/ios.png",     "gDeviceIcons/junos.png",     "gDeviceIcons/ios.png",
    "gDeviceIcons/pix.png",     "gDeviceIcons/netscreen.png", "gDeviceIcons/asa.png",
    "gDeviceIcons/aruba.png",   "gDeviceIcons/dummy.png",     "gDeviceIcons/force10.png",
    "gDeviceIcons/force10.png", "gDeviceIcons/force10.png",   "gDeviceIcons/server.png",
};
// Has to stay the last index of kDeviceIcons: IconFile clamps to it, and a larger value would read
// past the table.
const int kLastDeviceType = 11;

// Arc geometry shared by drawing and hit tests.
const int kArcMargin = 20;
const int kArcHead = 6;
const double kArcHeadAngle = 1.1;
const int kArcStep = 20;
const int kIconHitRadius = 11;
// Blank pixels between the labels of neighbouring grid cells.
const int kLabelGap = 6;

// Negative until the first arc is made; after that it is the number the next new arc gets as its
// ID.
int gArcSerial = -1;

// The icon images read so far, by file name, and the label fonts: made at
// their first use, since every process links the drawing code and few draw.
struct IconCache {
  // Index i here belongs to index i of fileNames, so both arrays must grow together. Sprites keep
  // bare pointers to these images, so an entry must not be freed while a sprite lives.
  cpPtrArray images{FreeCachedImage};
  cpStringArray fileNames;
};
IconCache& Icons() {
  static IconCache icons;
  return icons;
}
cpFont& ImageLabelFont() {
  static cpFont font;
  return font;
}
cpFont& ArcLabelFont() {
  static cpFont font;
  return font;
}

// Only the exact text of ACLDeny gives red (255, 0); other text, the empty one included, gives
// green (0, 200). Callers pass 0 for blue themselves.
void ArcColour(const std::string& access, int& red, int& green) {
  const bool deny = access == AccessTypeToText(ACLDeny);
  red = deny ? 255 : 0;
  green = deny ? 0 : 200;
}

}  // namespace

GLineSprite* gLastArc = nullptr;
int gArcIndex = 0;
bool gArcLabels = false;

// No separator is put before "images/", so BaseDir has to end its answer with one.
std::string ImageFilePath(const std::string& name) { return BaseDir(nullptr) + "images/" + name; }

// The list must hold pointers stored as GSprite*, because the cast assumes that type; the virtual
// destructor then frees the whole derived object.
void GSprite::FreeProc(void* sprite) { delete static_cast<GSprite*>(sprite); }

// Every icon starts with the network image, so mImage is not null once construction is done and
// the drawing code reads it without a test. GDev then picks its own.
GImageSprite::GImageSprite(double x, double y, const std::string& name) : mName(name) {
  SetX(x);
  SetY(y);
  SetImageFile(kNetworkIcon);
}

// The image pointer is shared and not cloned, since the cache owns it. A derived class's own ID is
// not touched here.
GImageSprite& GImageSprite::operator=(const GImageSprite& other) {
  SetX(other.mX);
  SetY(other.mY);
  mName = other.mName;
  mImage = other.mImage;
  return *this;
}

void GImageSprite::SetX(double x) { mX = std::clamp(x, 0.0, 1.0); }
void GImageSprite::SetY(double y) { mY = std::clamp(y, 0.0, 1.0); }

// A file that cannot be read is cached as an empty image: the icon then draws
// only its name, and its hit box still works.
void GImageSprite::SetImageFile(const std::string& name) {
  IconCache& icons = Icons();
  for (uint32_t i = 0; i < icons.fileNames.size(); ++i) {
    if (name == icons.fileNames.Get(i)) {
      mImage = static_cast<cpRawImage*>(icons.images.Get(i));
      return;
    }
  }
  // The image enters the cache even if reading fails, so a missing file is tried once and not at
  // every new icon.
  mImage = new cpRawImage;
  (void)RawImageFromPNGFile(*mImage, ImageFilePath(name).c_str());
  (void)mImage->ToRGBA32();
  icons.images.Push(mImage);
  icons.fileNames.PushCopy(name);
}

bool GImageSprite::IsClick(int x, int y, const cpRender& canvas) const {
  const int dx = x - CanvasX(canvas), dy = y - CanvasY(canvas);
  return dx >= -kIconHitRadius && dx <= kIconHitRadius && dy >= -kIconHitRadius && dy <= kIconHitRadius;
}

int GImageSprite::LabelRoom(const cpRender& canvas) {
  return canvas.Width() / IconGrid::kColumns - kLabelGap;
}

// The icon is centred on its position, and the label below it is centred on the same column. For
// an image 32 high at cy 100, top is 84 and bottom 116; a text height of 12 puts the label's y at
// 116 + 12 + 3 = 131. An empty image has height 0, so its label hangs from the centre itself.
void GImageSprite::Render(cpRender& canvas, const cpRawImage& image, bool noLabel) {
  const int cx = CanvasX(canvas), cy = CanvasY(canvas);
  const int width = static_cast<int>(image.Width()), height = static_cast<int>(image.Height());
  const int left = cx - width / 2, top = cy - height / 2, bottom = top + height;
  if (image.Image() != nullptr) canvas.Draw(image, 0, 0, width, height, left, top);
  if (noLabel) return;
  cpFont& font = ImageLabelFont();
  // The font is shared by all icons, so canvas and size are set again before FitText and
  // GetTextExtent measure with it.
  font.SetRenderable(canvas);
  font.SetSizePixels(16);
  const std::string label = font.FitText(mName, LabelRoom(canvas));
  int textWidth = 0, textHeight = 0;
  if (!font.GetTextExtent(label, textWidth, textHeight)) return;
  font.SetColor(0, 0, 255);
  font.DrawText(label, cx - textWidth / 2, bottom + textHeight + textHeight / 4, 0, 0);
}

// Paints a yellow box of the icon's size first and the icon over it, so the box shows where the
// image is transparent. An empty image gets no box, as there is no size to make one from.
void GImageSprite::RenderHighlighted(cpRender& canvas) {
  const int width = static_cast<int>(mImage->Width()), height = static_cast<int>(mImage->Height());
  if (width > 0 && height > 0) {
    cpRender box(static_cast<unsigned>(width), static_cast<unsigned>(height), 72, 72);
    box.Fill(255, 255, 0);
    box.FrameRect(0, 0, width - 1, height - 1, 200, 200, 0);
    Render(canvas, *box.GetImagePtr(), false);
  }
  Render(canvas);
}

// A network is written as its ID with the network flag set; no address is parsed, so this cannot
// fail. UpdateTargetAddress does the same for the other end.
bool GNet::UpdateSourceAddress(ACLEntry& entry) const {
  entry.mSourceIsNetwork = true;
  entry.mSourceNetworkID = static_cast<unsigned>(mID);
  return true;
}

bool GNet::UpdateTargetAddress(ACLEntry& entry) const {
  entry.mTargetIsNetwork = true;
  entry.mTargetNetworkID = static_cast<unsigned>(mID);
  return true;
}

GDev::GDev(int id, double x, double y, const std::string& name, const std::string& address, int type)
    : GImageSprite(x, y, name), mID(id), mAddress(address) {
  SetImageFile(IconFile(type));
}

// The clamp keeps the index inside the table: type 15 becomes 11 and gives server.png, type -1
// becomes 0 and gives ios.png.
const char* GDev::IconFile(int type) { return kDeviceIcons[std::clamp(type, 0, kLastDeviceType)]; }

// The device's address text is parsed straight into the entry. If it does not parse, the answer is
// false and the prefix length in the entry stays as it was.
bool GDev::UpdateSourceAddress(ACLEntry& entry) const {
  int prefix = 0;
  if (!ACLTextToAddressAndMask(mAddress.c_str(), entry.mSource, prefix, false)) return false;
  entry.mSourceCIDR = static_cast<uint8_t>(prefix);
  return true;
}

bool GDev::UpdateTargetAddress(ACLEntry& entry) const {
  int prefix = 0;
  if (!ACLTextToAddressAndMask(mAddress.c_str(), entry.mTarget, prefix, false)) return false;
  entry.mTargetCIDR = static_cast<uint8_t>(prefix);
  return true;
}

GDragSprite::GDragSprite() : GImageSprite(0.0, 0.0, "") { clear(); }

int GDragSprite::Left(const cpRender& canvas) const { return CanvasX(canvas) - static_cast<int>(mImage->Width()) / 2; }
int GDragSprite::Top(const cpRender& canvas) const { return CanvasY(canvas) - static_cast<int>(mImage->Height()) / 2; }

void GDragSprite::Render(cpRender& canvas) {
  const int width = static_cast<int>(mImage->Width()), height = static_cast<int>(mImage->Height());
  const int left = Left(canvas), top = Top(canvas);
  (void)canvas.CopyTo(mSaved, left, top, width, height);
  // Set only after the pixels are saved, and not reset by Erase; clear() does that.
  mDrawn = true;
  if (mImage->Image() != nullptr) canvas.Draw(*mImage, 0, 0, width, height, left, top);
}

// The place is worked out again from the current position and image, so call this before moving
// the sprite or changing its image, or the saved pixels land elsewhere.
void GDragSprite::Erase(cpRender& canvas) {
  if (!mDrawn || mSaved.Image() == nullptr) return;
  canvas.Draw(mSaved, 0, 0, static_cast<int>(mSaved.Width()), static_cast<int>(mSaved.Height()), Left(canvas),
              Top(canvas));
}

GLineSprite::GLineSprite(GImageSprite* a, GImageSprite* b, const std::string& service, const std::string& access,
                         const std::string& name, int priority, int proto)
    : mA(a), mB(b), mAccess(access), mService(service), mName(name), mPriority(priority), mProto(proto) {
  // The first arc seeds the counter from the low 16 bits of the clock; later arcs count up from
  // there, so new arcs in one process get different IDs.
  if (gArcSerial < 0) gArcSerial = static_cast<int>(time(nullptr) & 0xFFFF);
  mUniqueID = std::to_string(gArcSerial++);
}

// A copy starts its drawing state as a new arc does.
GLineSprite::GLineSprite(const GLineSprite& other) : GSprite() { *this = other; }

// The unique ID is copied too, so a copy answers to the same ID as its source. Flip and bulge are
// left alone, as they belong to the last drawing.
GLineSprite& GLineSprite::operator=(const GLineSprite& other) {
  mA = other.mA;
  mB = other.mB;
  mAccess = other.mAccess;
  mService = other.mService;
  mName = other.mName;
  mPriority = other.mPriority;
  mProto = other.mProto;
  mUniqueID = other.mUniqueID;
  return *this;
}

void GLineSprite::Render(cpRender& canvas) {
  const int x1 = mA->CanvasX(canvas), y1 = mA->CanvasY(canvas);
  const int x2 = mB->CanvasX(canvas), y2 = mB->CanvasY(canvas);
  if (IsRoute()) {
    canvas.SetPen(0, 0, 0, 1);
    canvas.Line(x1, y1, x2, y2, kArcMargin);
  } else {
    // Arcs of one pair must be drawn one after another for this count to work, and the arc
    // gLastArc points to must still exist, because its ends are read here.
    if (gLastArc != nullptr && CompareArcPairs(gLastArc, this) == 0)
      ++gArcIndex;
    else
      gArcIndex = 0;
    mFlip = gArcIndex % 2 == 0;
    // Indexes 0, 1, 2, 3 give bulges 20, 20, 40, 40 with flip true, false, true, false, so each
    // bulge is used once per side.
    mBulge = (gArcIndex / 2) * kArcStep + kArcStep;
    cpFont& font = ArcLabelFont();
    font.SetRenderable(canvas);
    font.SetSizePixels(14);
    int red = 0, green = 0;
    ArcColour(mAccess, red, green);
    canvas.DrawArcArrow(x1, y1, x2, y2, mBulge, kArcMargin, kArcHead, red, green, 0, true, mFlip, mName.c_str(),
                        gArcLabels ? &font : nullptr, kArcHeadAngle);
  }
  gLastArc = this;
}

bool GLineSprite::IsClick(int x, int y, const cpRender& canvas) const {
  return cpRender::ArcArrowClick(x, y, mA->CanvasX(canvas), mA->CanvasY(canvas), mB->CanvasX(canvas),
                                 mB->CanvasY(canvas), mBulge, kArcMargin, kArcHead, mFlip, kArcHeadAngle);
}

// "Any" turns a filter off; otherwise the text must match exactly. Routes are refused before the
// filters are looked at.
bool GLineSprite::IsVisibleArc(const std::string& accessFilter, const std::string& serviceFilter) const {
  if (IsRoute()) return false;
  if (serviceFilter != "Any" && serviceFilter != mService) return false;
  if (accessFilter != "Any" && accessFilter != mAccess) return false;
  return true;
}

void GDragLine::Render(cpRender& canvas) {
  if (mFrom == nullptr) return;
  const int x1 = mFrom->CanvasX(canvas), y1 = mFrom->CanvasY(canvas);
  const int x2 = static_cast<int>(mX * canvas.Width()), y2 = static_cast<int>(mY * canvas.Height());
  mLeft = std::min(x1, x2);
  mTop = std::min(y1, y2);
  const int width = std::abs(x1 - x2), height = std::abs(y1 - y2);
  if (mService == GLineSprite::kRoutes) {
    (void)canvas.CopyTo(mSaved, mLeft, mTop, width + 1, height + 1);
    canvas.SetPen(0, 0, 0, 1);
    canvas.Line(x1, y1, x2, y2, kArcMargin);
  } else {
    // The saved corner moves out along with the larger copy, since Erase puts the copy back at
    // mLeft and mTop. Unlike GDragSprite, the line can therefore be erased after its free end has
    // moved.
    mLeft -= 27;
    mTop -= 27;
    (void)canvas.CopyTo(mSaved, mLeft, mTop, width + 55, height + 28);
    int red = 0, green = 0;
    ArcColour(mAccess, red, green);
    // Bulge 20 with flip true is what Render gives the first arc of a pair, so the dragged arc has
    // that shape.
    canvas.DrawArcArrow(x1, y1, x2, y2, kArcStep, kArcMargin, kArcHead, red, green, 0, true, true, nullptr, nullptr,
                        kArcHeadAngle);
  }
  mDrawn = true;
}

void GDragLine::Erase(cpRender& canvas) {
  if (!mDrawn || mSaved.Image() == nullptr) return;
  canvas.Draw(mSaved, 0, 0, static_cast<int>(mSaved.Width()), static_cast<int>(mSaved.Height()), mLeft, mTop);
}

// Each pair is sorted by address first, so an arc from A to B and one from B to A compare as 0.
// The order between pairs follows memory addresses: it groups arcs but can differ from run to run.
// Integers are compared because < on unrelated pointers has no specified result.
int CompareArcPairs(const GLineSprite* a, const GLineSprite* b) {
  const uintptr_t a1 = reinterpret_cast<uintptr_t>(a->GetA()), a2 = reinterpret_cast<uintptr_t>(a->GetB());
  const uintptr_t b1 = reinterpret_cast<uintptr_t>(b->GetA()), b2 = reinterpret_cast<uintptr_t>(b->GetB());
  const uintptr_t aLow = std::min(a1, a2), aHigh = std::max(a1, a2);
  const uintptr_t bLow = std::min(b1, b2), bHigh = std::max(b1, b2);
  if (aLow != bLow) return aLow < bLow ? -1 : 1;
  if (aHigh != bHigh) return aHigh < bHigh ? -1 : 1;
  return 0;
}
