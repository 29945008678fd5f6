#ifndef VANTREL_BASE_CPTIMER_H
#define VANTREL_BASE_CPTIMER_H

#include <sys/time.h>

// A stopwatch on wall-clock time (gettimeofday), so setting the system clock
// moves every timer; differences are clamped so they never turn negative.
class cpTimer {
 public:
  cpTimer() {}
  virtual ~cpTimer() {}

  timeval Now() const;
  timeval SetMark();
  bool MarkSet() const { return mMarkSet; }
  double Elapsed() const;
  void WaitFromMark(double seconds) const;
  void Wait(double seconds) const;
  void SetAlarm(double seconds);
  bool Alarm() const;

 private:
  timeval mMark = {0, 0};
  bool mMarkSet = false;
  double mAlarm = 0.0;  // seconds after the mark; 0 means no alarm
};

// a - b, or zero when b lies after a.
timeval operator-(const timeval& a, const timeval& b);

#endif
