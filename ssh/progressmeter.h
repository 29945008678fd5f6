#ifndef VANTREL_SSH_PROGRESSMETER_H
#define VANTREL_SSH_PROGRESSMETER_H

#include <sys/types.h>

#include <ctime>

// The one-line status of a running file transfer: name, percentage, bytes
// moved, rate and time left, redrawn once a second.
namespace ssh {

// Sizes are held in 64 bits; the caller owns the counter and keeps it current.
void start_progress_meter(const char* name, off_t size, off_t* counter);
void stop_progress_meter();
void refresh_progress_meter();

// Seams for a fixed clock, terminal width and foreground test in tests.
typedef time_t MeterClock();
void set_meter_clock(MeterClock* clock);
void set_meter_width(int columns);
void set_meter_foreground(int (*foreground)());

}  // namespace ssh

#endif
