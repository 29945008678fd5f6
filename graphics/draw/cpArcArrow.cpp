// Labelled arc arrows between two points and their hit test.
#include <cmath>
#include <cstdlib>

#include "graphics/draw/cpFont.h"
#include "graphics/draw/cpRender.h"

// Turns (x, y) by the angle whose sine and cosine are given, counter-clockwise where y grows
// downwards: s = 1, c = 0 takes (1, 0) to (0, -1).
void Rotate(double& x, double& y, double s, double c) {
  double nx = x * c + y * s;
  double ny = y * c - x * s;
  x = nx;
  y = ny;
}

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kHeadBase = 1.570795;

// The circle an arc lies on and the direction of the walk along it.
struct ArcGeometry {
  // mx, my is the middle of the chord, or the point itself when both ends coincide; the label's
  // direction is taken from it.
  double radius, cx, cy, mx, my;
  bool backwards;
};

// Finds the circle through both points whose arc rises height pixels from the chord. For ends 80
// apart and height 20 the radius is (1600 + 400) / 40 = 50. A height of 0 would divide by zero and
// is refused with the negative ones.
bool ComputeGeometry(int x1, int y1, int x2, int y2, int height, bool flip, ArcGeometry& g) {
  if (height <= 0) return false;
  double d = std::sqrt(double(x1 - x2) * (x1 - x2) + double(y1 - y2) * (y1 - y2));
  // Without a chord there is no direction to divide by, so the arc becomes a loop of radius height
  // that touches the point.
  if (d == 0) {
    g.radius = height;
    g.cx = x1;
    g.cy = flip ? y1 - height : y1 + height;
    g.mx = x1;
    g.my = y1;
    g.backwards = true;
    return true;
  }
  g.radius = (d * d * 0.25 + double(height) * height) / (height * 2.0);
  g.mx = (x1 + x2) * 0.5;
  g.my = (y1 + y2) * 0.5;
  double ux = (x1 - x2) / d, uy = (y1 - y2) / d;
  // The signed distance from chord to centre. It turns negative when the arc is more than half the
  // circle: ends 80 apart with height 80 give radius 50 and k = -30.
  double k = g.radius - height;
  bool big = height > g.radius;
  if (x1 == x2) {
    // A vertical chord has no "below": the arc bows right with flip clear
    // and left with flip set, and the walk runs along that side.
    double want = flip ? -1.0 : 1.0;
    g.cx = g.mx - want * uy * uy * k;
    g.cy = g.my;
    g.backwards = want > 0 ? !(y2 < y1) : !(y2 > y1);
    return true;
  }
  bool test = flip ? (ux * k > 0) : (ux * k < 0);
  // Picks the side of the centre so that the arc bows towards larger y without flip and smaller y
  // with it, whichever end comes first. From (0, 0) to (80, 0) with height 20, s is -1, the centre
  // is (40, -30) and the arc reaches y = 20.
  double s = test == big ? 1.0 : -1.0;
  g.cx = g.mx + s * uy * k;
  g.cy = g.my - s * ux * k;
  g.backwards = (flip && x2 >= x1) || (!flip && x2 < x1);
  return true;
}

// Distance is the sum of both axis differences. When no point is nearer than 100, index 0 is
// returned.
int NearestIndex(const int* points, int n, int x, int y) {
  int best = 0, bestDistance = 100;
  for (int i = 0; i < n; ++i) {
    int distance = std::abs(points[2 * i] - x) + std::abs(points[2 * i + 1] - y);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// The remainder of a negative number is negative in C++, so n is added: -3 of 10 becomes 7.
int Wrap(int i, int n) { return ((i % n) + n) % n; }

// The trimmed walk along the circle: the point list (malloc'd, the caller
// frees it), its first and last index and the step. False when the list cannot
// be built or the arc is too short for its margins.
struct ArcWalk {
  int* points = nullptr;
  int count = 0, start = 0, end = 0, step = 1;
};

bool PlanWalk(const ArcGeometry& g, int x1, int y1, int x2, int y2, int margin, ArcWalk& walk) {
  walk.points = cpGetCirclePoints(int(g.cx), int(g.cy), int(g.radius), &walk.count);
  if (!walk.points) return false;
  const int n = walk.count;
  int i1 = NearestIndex(walk.points, n, x1, y1), i2 = NearestIndex(walk.points, n, x2, y2);
  int length = g.backwards ? i1 - i2 : i2 - i1;
  // The walk may pass the end of the list: from index 90 to 10 of 100 it is -80 + 100 = 20 steps.
  // Equal indices mean the whole circle.
  if (length <= 0) length += n;
  // With anything left between the margins, a walk from start meets end within one round, which
  // the callers' loops rely on to stop.
  if (2 * int64_t(margin) >= length) {
    free(walk.points);
    walk.points = nullptr;
    return false;
  }
  walk.step = g.backwards ? -1 : 1;
  walk.start = Wrap(g.backwards ? i1 - margin : i1 + margin, n);
  walk.end = Wrap(g.backwards ? i2 + margin : i2 - margin, n);
  return true;
}

}  // namespace

void cpRender::DrawArcArrow(int x1, int y1, int x2, int y2, int height, int margin, int headSize, int red, int green,
                            int blue, bool filledHead, bool flip, const char* label, cpFont* font, double headAngle) {
  ArcGeometry g;
  ArcWalk walk;
  if (!ComputeGeometry(x1, y1, x2, y2, height, flip, g) || !PlanWalk(g, x1, y1, x2, y2, margin, walk)) return;
  const unsigned colour = MakeLongColor(red, green, blue);
  unsigned char* pixels = GetBuffer();
  for (int i = walk.start;; i = Wrap(i + walk.step, walk.count)) {
    SetIfInside(pixels, walk.points[2 * i], walk.points[2 * i + 1], colour);
    // Tested after drawing, so the end point is drawn too.
    if (i == walk.end) break;
  }
  if (headSize != 0) {
    double tx = walk.points[2 * walk.end], ty = walk.points[2 * walk.end + 1];
    // A vector from the tip towards the centre, headSize long, with y turned upwards for the
    // rotation below.
    double wx = headSize * (g.cx - tx) / g.radius, wy = headSize * -(g.cy - ty) / g.radius;
    // About a quarter turn from the centre's direction points back along the arc; the sign follows
    // the walk. Each barb then opens half of headAngle to one side.
    double base = g.backwards ? -kHeadBase : kHeadBase;
    cpGraphData head;
    if (head.SetSize(3, 2)) {
      double* cell = head.GetData();
      cell[0] = tx;
      cell[1] = ty;
      const double angles[2] = {headAngle * 0.5 + base, headAngle * -0.5 + base};
      for (int k = 0; k < 2; ++k) {
        double a = angles[k];
        cell[2 + 2 * k] = tx + std::cos(a) * wx - std::sin(a) * wy;
        cell[3 + 2 * k] = ty - (std::sin(a) * wx + std::cos(a) * wy);
      }
      if (filledHead) {
        FillPolygon(head, red, green, blue);
      } else {
        SetPen(red, green, blue, 1);
        DrawPolygon(head);
      }
    }
  }
  free(walk.points);
  if (!label || !font) return;
  // The canvas must be set before measuring, since the text's extent depends on its resolution.
  font->SetRenderable(*this);
  int tw = 0, th = 0;
  if (!font->GetTextExtent(label, tw, th)) return;
  // The direction from the centre to the chord's middle, y upwards. For an arc over half the
  // circle it points away from the arc, so the branches below bring it to the side the arc bows
  // to.
  double theta = std::atan2(g.cy - g.my, g.mx - g.cx);
  double X, Y, angle;
  if (flip) {
    if (theta < 0) theta += M_PI;
    X = -(tw / 2);
    Y = -g.radius - th / 3;
    angle = theta - kHalfPi;
  } else {
    if (theta > 0) theta -= M_PI;
    X = tw / 2;
    Y = -g.radius - th - 1.0;
    angle = theta + kHalfPi;
  }
  // X and Y were set as if the arc's middle lay straight above the centre; this turns them to
  // where it really lies.
  Rotate(X, Y, std::sin(theta - kHalfPi), std::cos(theta - kHalfPi));
  font->SetColor(red, green, blue);
  font->DrawRotated(label, int(X + g.cx), int(Y + g.cy), angle);
}

// Rebuilds the drawn walk, so it needs the same ends, height, margin and flip as DrawArcArrow. The
// trimmed margins do not count as hits.
bool cpRender::ArcArrowClick(int px, int py, int x1, int y1, int x2, int y2, int height, int margin, int headSize,
                             bool flip, double) {
  ArcGeometry g;
  if (!ComputeGeometry(x1, y1, x2, y2, height, flip, g)) return false;
  double distance = std::sqrt((px - g.cx) * (px - g.cx) + (py - g.cy) * (py - g.cy));
  // A cheap test that spares building the point list for clicks far from the circle.
  if (std::fabs(distance - g.radius) > headSize + 5) return false;
  ArcWalk walk;
  if (!PlanWalk(g, x1, y1, x2, y2, margin, walk)) return false;
  bool hit = false;
  for (int i = walk.start;; i = Wrap(i + walk.step, walk.count)) {
    if (std::abs(walk.points[2 * i] - px) <= 4 && std::abs(walk.points[2 * i + 1] - py) <= 4) {
      hit = true;
      break;
    }
    if (i == walk.end) break;
  }
  free(walk.points);
  return hit;
}
