#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The mathematics library's own function of that name, beside the program's.
void* LibraryFunction(const char* name) {
  static void* const library = dlopen("libm.so.6", RTLD_LAZY | RTLD_LOCAL);
  return library ? dlsym(library, name) : nullptr;
}

bool SameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

// Runs a function of the program and the library's own on the same
// arguments: same result to the bit, same errno.
template <typename F, typename... Args>
void ExpectSameAsLibrary(const char* name, F programs, Args... args) {
  SCOPED_TRACE(name);
  const auto library = reinterpret_cast<F>(LibraryFunction(name));
  ASSERT_NE(nullptr, library);
  ASSERT_NE(reinterpret_cast<void*>(programs), reinterpret_cast<void*>(library)) << "not the program's own";
  errno = 0;
  const auto expected = library(args...);
  const int expectedErrno = errno;
  errno = 0;
  const auto got = programs(args...);
  EXPECT_TRUE(SameBits(expected, got) || (std::isnan(expected) && std::isnan(got))) << expected << " " << got;
  EXPECT_EQ(expectedErrno, errno);
}

TEST(MathFunctions, AnswerAsTheLibraryDoesErrorsIncluded) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double x : {0.0, -0.0, 0.5, -2.75, 1e300, -1e-310, inf, -inf, std::nan("")}) {
    ExpectSameAsLibrary("floor", &floor, x);
    ExpectSameAsLibrary("log", &log, x);
    ExpectSameAsLibrary("sin", &sin, x);
    ExpectSameAsLibrary("sqrt", &sqrt, x);
    ExpectSameAsLibrary("atan2", &atan2, x, -1.5);
    ExpectSameAsLibrary("fmax", &fmax, x, 0.25);
    ExpectSameAsLibrary("fmin", &fmin, x, 0.25);
    ExpectSameAsLibrary("fmod", &fmod, x, 0.0);
    ExpectSameAsLibrary("pow", &pow, x, 3.5);
    ExpectSameAsLibrary("pow", &pow, 10.0, x);
    ExpectSameAsLibrary("ldexp", &ldexp, x, 2000);
    const float f = static_cast<float>(x);
    ExpectSameAsLibrary("expf", &expf, f);
    ExpectSameAsLibrary("logf", &logf, f);
    ExpectSameAsLibrary("tanhf", &tanhf, f);
  }
}

TEST(MathFunctions, OutputArgumentsAreFilledAsByTheLibrary) {
  int exponent = 0, libraryExponent = 0;
  const auto libraryFrexp = reinterpret_cast<double (*)(double, int*)>(LibraryFunction("frexp"));
  ASSERT_NE(nullptr, libraryFrexp);
  EXPECT_EQ(libraryFrexp(-40.5, &libraryExponent), (&frexp)(-40.5, &exponent));
  EXPECT_EQ(libraryExponent, exponent);

  double whole = 0, libraryWhole = 0;
  const auto libraryModf = reinterpret_cast<double (*)(double, double*)>(LibraryFunction("modf"));
  ASSERT_NE(nullptr, libraryModf);
  EXPECT_EQ(libraryModf(-7.25, &libraryWhole), (&modf)(-7.25, &whole));
  EXPECT_EQ(libraryWhole, whole);

  double sine = 0, cosine = 0, librarySine = 0, libraryCosine = 0;
  const auto librarySincos = reinterpret_cast<void (*)(double, double*, double*)>(LibraryFunction("sincos"));
  ASSERT_NE(nullptr, librarySincos);
  librarySincos(2.5, &librarySine, &libraryCosine);
  (&sincos)(2.5, &sine, &cosine);
  EXPECT_EQ(librarySine, sine);
  EXPECT_EQ(libraryCosine, cosine);
}

}  // namespace
