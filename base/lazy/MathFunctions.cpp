// The mathematics library's functions, loaded on first use: the drawing
// code, the image, Unicode and XML libraries and the login delay call them,
// and most page requests and commands never do. Linked, the library would be
// mapped and relocated at every start, its CPU-dependent functions chosen,
// by every process. These are the functions the programs call; one called
// nowhere else brings the library back to every start, which the program
// link test reports.
#include <cmath>

#include "base/lazy/LazyLibrary.h"

namespace {

LazyLibrary gMath("libm.so.6");

}  // namespace

VANTREL_LAZY_FUNCTION(gMath, double, atan2, (double y, double x), (y, x))
VANTREL_LAZY_FUNCTION(gMath, double, floor, (double x), (x))
VANTREL_LAZY_FUNCTION(gMath, double, fmax, (double x, double y), (x, y))
VANTREL_LAZY_FUNCTION(gMath, double, fmin, (double x, double y), (x, y))
VANTREL_LAZY_FUNCTION(gMath, double, fmod, (double x, double y), (x, y))
VANTREL_LAZY_FUNCTION(gMath, double, frexp, (double x, int* exponent), (x, exponent))
VANTREL_LAZY_FUNCTION(gMath, double, ldexp, (double x, int exponent), (x, exponent))
VANTREL_LAZY_FUNCTION(gMath, double, log, (double x), (x))
VANTREL_LAZY_FUNCTION(gMath, double, modf, (double x, double* whole), (x, whole))
VANTREL_LAZY_FUNCTION(gMath, double, pow, (double x, double y), (x, y))
VANTREL_LAZY_FUNCTION(gMath, double, sin, (double x), (x))
VANTREL_LAZY_FUNCTION(gMath, void, sincos, (double x, double* sine, double* cosine), (x, sine, cosine))
VANTREL_LAZY_FUNCTION(gMath, double, sqrt, (double x), (x))
VANTREL_LAZY_FUNCTION(gMath, float, expf, (float x), (x))
VANTREL_LAZY_FUNCTION(gMath, float, logf, (float x), (x))
VANTREL_LAZY_FUNCTION(gMath, float, tanhf, (float x), (x))
