#include "base/cpBsdCompat.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

TEST(cpBsdCompatTest, StrlcpyCopiesWhatFitsAndReportsTheSourceLength) {
  char target[8];
  memset(target, 'z', sizeof target);
  EXPECT_EQ(3u, cp::strlcpy(target, "abc", sizeof target));
  EXPECT_STREQ("abc", target);
  // The result is the full source length, 11, although seven characters and the NUL fill the eight
  // bytes. A result equal to or above the size therefore tells the caller that text was cut.
  EXPECT_EQ(11u, cp::strlcpy(target, "hello world", sizeof target));
  EXPECT_STREQ("hello w", target);
  memset(target, 'z', sizeof target);
  // Size 0 leaves no room even for a NUL, so the target stays untouched; size 1 holds just the
  // NUL.
  EXPECT_EQ(5u, cp::strlcpy(target, "hello", 0));
  EXPECT_EQ('z', target[0]);
  EXPECT_EQ(5u, cp::strlcpy(target, "hello", 1));
  EXPECT_STREQ("", target);
}

TEST(cpBsdCompatTest, StrtonumRangesAndErrorTexts) {
  struct Case {
    const char* text;
    long long min, max;
    long long value;
    const char* error;
    int errnoValue;
  };
  // Text that is no number, or min above max, gives "invalid" with EINVAL; a number outside the
  // range gives ERANGE, also when it overflows long long.
  const Case cases[] = {
      {"7", 1, 10, 7, nullptr, 1234},
      {"-5", -10, 10, -5, nullptr, 1234},
      {"12", 1, 10, 0, "too large", ERANGE},
      {"0", 1, 10, 0, "too small", ERANGE},
      {"12x", 1, 100, 0, "invalid", EINVAL},
      {"", 1, 100, 0, "invalid", EINVAL},
      {"5", 10, 1, 0, "invalid", EINVAL},
      {"99999999999999999999", LLONG_MIN, LLONG_MAX, 0, "too large", ERANGE},
      {"-99999999999999999999", LLONG_MIN, LLONG_MAX, 0, "too small", ERANGE},
      {"9223372036854775807", LLONG_MIN, LLONG_MAX, LLONG_MAX, nullptr, 1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both start values are markers: success has to replace "unset" with null but leave errno at
    // 1234.
    const char* error = "unset";
    errno = 1234;
    EXPECT_EQ(c.value, cp::strtonum(c.text, c.min, c.max, &error));
    if (c.error)
      EXPECT_STREQ(c.error, error);
    else
      EXPECT_EQ(nullptr, error);
    EXPECT_EQ(c.errnoValue, errno);
  }
  EXPECT_EQ(3, cp::strtonum("3", 0, 5, nullptr));
}

TEST(cpBsdCompatTest, StrsepSplitsAtEachDelimiter) {
  // A writable array is needed because strsep puts NULs over the delimiters. The neighbouring
  // semicolons yield an empty piece, and the cursor turns null after "c", which ends the loop on
  // the next call.
  char text[] = "a,b;;c";
  char* cursor = text;
  std::string pieces;
  while (char* piece = cp::strsep(&cursor, ",;")) pieces += std::string("[") + piece + "]";
  EXPECT_EQ("[a][b][][c]", pieces);
  EXPECT_EQ(nullptr, cursor);
}

TEST(cpBsdCompatTest, ProgramNameIsTheLastPathPart) {
  const struct {
    const char* argv0;
    const char* name;
  } cases[] = {{"/usr/bin/scp", "scp"}, {"scp", "scp"}, {"dir/", ""}, {nullptr, "unknown"}};
  for (const auto& c : cases) {
    char* name = cp::ssh_get_progname(c.argv0);
    EXPECT_STREQ(c.name, name);
    free(name);
  }
}

// The handler writes this, hence the type that the language allows for access from a signal
// handler.
volatile sig_atomic_t gSignals = 0;
void CountSignal(int) { ++gSignals; }

TEST(cpBsdCompatTest, MysignalInstallsAndReturnsThePreviousHandler) {
  gSignals = 0;
  cp::SignalHandler original = cp::mysignal(SIGUSR1, CountSignal);
  EXPECT_NE(SIG_ERR, original);
  // Installing the same handler again returns it, which proves that the first call took effect.
  EXPECT_EQ(CountSignal, cp::mysignal(SIGUSR1, CountSignal));
  raise(SIGUSR1);
  EXPECT_EQ(1, gSignals);
  struct sigaction now;
  sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(0, now.sa_flags & (SA_RESTART | SA_SIGINFO | SA_NODEFER | SA_RESETHAND));
  // Puts back the handler found at the start, so that later tests in this process are not
  // affected.
  EXPECT_EQ(CountSignal, cp::mysignal(SIGUSR1, original));
  EXPECT_EQ(SIG_ERR, cp::mysignal(-1, CountSignal));
  EXPECT_EQ(0, cp::setlogin("anyone"));
}

TEST(cpBsdCompatTest, PeerIdOfAUnixSocketIsOurOwn) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  uid_t user = 1;
  gid_t group = 1;
  ASSERT_EQ(0, cp::getpeereid(pair[0], &user, &group));
  EXPECT_EQ(geteuid(), user);
  EXPECT_EQ(getegid(), group);
  close(pair[0]);
  close(pair[1]);
  EXPECT_EQ(-1, cp::getpeereid(-1, &user, &group));
}

TEST(cpBsdCompatTest, AsprintfFormatsShortAndLongTexts) {
  for (size_t length : {0, 1, 127, 128, 129, 5000}) {
    std::string text(length, 'q');
    // A start value that is not null shows that asprintf sets the pointer itself.
    char* result = reinterpret_cast<char*>(1);
    ASSERT_EQ(static_cast<int>(length + 2), cp::bsd::asprintf(&result, "<%s>", text.c_str()));
    EXPECT_EQ("<" + text + ">", result);
    free(result);
  }
}

TEST(cpBsdCompatTest, AsprintfReportsAFormattingFailure) {
  // A wide character with no multibyte form in the C locale makes vsnprintf fail.
  char* result = reinterpret_cast<char*>(1);
  errno = 0;
  EXPECT_EQ(-1, cp::bsd::asprintf(&result, "%lc", static_cast<wint_t>(0x263A)));
  EXPECT_EQ(nullptr, result);
  EXPECT_EQ(ENOMEM, errno);
}

}  // namespace
