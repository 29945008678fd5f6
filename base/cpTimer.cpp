#include "base/cpTimer.h"

#include <unistd.h>

#include <algorithm>

namespace {

// Longest single sleep of a wait: the clock is looked at again at least this often.
constexpr double kWaitSlice = 0.05;

}  // namespace

timeval operator-(const timeval& a, const timeval& b) {
  timeval result = {0, 0};
  if (a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec)) return result;
  result.tv_sec = a.tv_sec - b.tv_sec;
  result.tv_usec = a.tv_usec - b.tv_usec;
  if (result.tv_usec < 0) {
    result.tv_usec += 1000000;
    result.tv_sec -= 1;
  }
  return result;
}

timeval cpTimer::Now() const {
  timeval now;
  gettimeofday(&now, nullptr);
  return now;
}

timeval cpTimer::SetMark() {
  mMark = Now();
  mMarkSet = true;
  return mMark;
}

double cpTimer::Elapsed() const {
  timeval passed = Now() - mMark;
  return passed.tv_sec + passed.tv_usec / 1000000.0;
}

void cpTimer::WaitFromMark(double seconds) const {
  for (;;) {
    double remaining = seconds - Elapsed();
    if (remaining <= 0) return;
    usleep(static_cast<useconds_t>(std::min(remaining, kWaitSlice) * 1000000));
  }
}

void cpTimer::Wait(double seconds) const {
  if (seconds <= 0) return;
  cpTimer fresh;
  fresh.SetMark();
  fresh.WaitFromMark(seconds);
}

void cpTimer::SetAlarm(double seconds) {
  mAlarm = seconds;
  if (seconds != 0) SetMark();
}

bool cpTimer::Alarm() const { return mAlarm != 0 && mAlarm < Elapsed(); }
