#include "ssh/progressmeter.h"

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ssh/atomicio.h"
#include "ssh/misc.h"

namespace ssh {

namespace {

const int kMaxWidth = 512;
const int kDefaultWidth = 80;
const char kUnits[] = " KMGT";

time_t start_time;
time_t last_update;
off_t* counter;
off_t position;
off_t total;
const char* file_name;
int rate;
int stalled;
int width;
volatile sig_atomic_t resized;

MeterClock* gClock = nullptr;
int gFixedColumns = -1;
int (*gForeground)() = &output_is_foreground;

time_t now() { return gClock != nullptr ? gClock() : time(nullptr); }

void meter_read_width() {
  struct winsize ws;
  if (gFixedColumns >= 0) {
    width = gFixedColumns == 0 ? kDefaultWidth + 1 : (gFixedColumns > kMaxWidth ? kMaxWidth : gFixedColumns) + 1;
    return;
  }
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != -1 && ws.ws_col != 0)
    width = (ws.ws_col > kMaxWidth ? kMaxWidth : ws.ws_col) + 1;
  else
    width = kDefaultWidth + 1;
}

void meter_tick(int);

void meter_on_resize(int) { resized = 1; }

void meter_tick(int) {
  int saved_errno = errno;
  if (resized) {
    meter_read_width();
    resized = 0;
  }
  if (gForeground()) refresh_progress_meter();
  signal(SIGALRM, meter_tick);
  alarm(1);
  errno = saved_errno;
}

void format_size(char* buf, off_t bytes) {
  long long amount = bytes;
  int i = 0;
  while (amount >= 10000 && kUnits[i] != 'T') {
    amount = (amount + 512) / 1024;
    i++;
  }
  size_t len = strlen(buf);
  if (static_cast<int>(len) < width - 1)
    snprintf(buf + len, static_cast<size_t>(width) - len, "%4lld%c%s", amount, kUnits[i], i == 0 ? " " : "B");
}

void format_rate(char* buf, off_t bytes) {
  long long amount = bytes * 100LL;
  int i = 0;
  while (amount >= 100000 && kUnits[i] != 'T') {
    amount = (amount + 512) / 1024;
    i++;
  }
  if (i == 0) {
    i++;
    amount = (amount + 512) / 1024;
  }
  size_t len = strlen(buf);
  if (static_cast<int>(len) < width - 1)
    snprintf(buf + len, static_cast<size_t>(width) - len, "%3lld.%1lld%c%s", (amount + 5) / 100,
             ((amount + 5) / 10) % 10, kUnits[i], "B");
}

void append_text(char* buf, const char* text) {
  size_t len = strlen(buf);
  if (static_cast<int>(len) < width - 1) snprintf(buf + len, static_cast<size_t>(width) - len, "%s", text);
}

void format_time(char* buf, off_t left, time_t elapsed) {
  char text[64];
  if (stalled >= 5) {
    append_text(buf, "- stalled -");
    return;
  }
  if (rate == 0 && left != 0) {
    append_text(buf, "  --:-- ETA");
    return;
  }
  long long seconds = left > 0 ? left / rate : static_cast<long long>(elapsed);
  long long hours = seconds / 3600;
  seconds -= hours * 3600;
  long long minutes = seconds / 60;
  seconds -= minutes * 60;
  if (hours != 0)
    snprintf(text, sizeof(text), "%lld:%02lld:%02lld", hours, minutes, seconds);
  else
    snprintf(text, sizeof(text), "  %02lld:%02lld", minutes, seconds);
  append_text(buf, text);
  append_text(buf, left > 0 ? " ETA" : "    ");
}

}  // namespace

void set_meter_clock(MeterClock* clock) { gClock = clock; }
void set_meter_width(int columns) { gFixedColumns = columns; }
void set_meter_foreground(int (*foreground)()) { gForeground = foreground != nullptr ? foreground : &output_is_foreground; }

void refresh_progress_meter() {
  char buf[kMaxWidth + 1];
  off_t transferred = *counter - position;
  position = *counter;
  time_t current = now();
  off_t left = total - position;
  time_t elapsed;
  if (left > 0) {
    elapsed = current - last_update;
  } else {
    elapsed = current - start_time;
    transferred = total;
    rate = 0;
  }
  int cur_speed = elapsed != 0 ? static_cast<int>(static_cast<double>(transferred) / elapsed)
                               : static_cast<int>(transferred);
  rate = rate != 0 ? static_cast<int>(rate * 0.9 + cur_speed * 0.1) : cur_speed;
  buf[0] = '\0';
  int name_width = width - 35;
  if (name_width > 0) snprintf(buf, static_cast<size_t>(name_width) + 1, "\r%-*s", name_width - 1, file_name);
  int percent = total != 0 ? static_cast<int>((static_cast<float>(position) / total) * 100) : 100;
  char text[32];
  snprintf(text, sizeof(text), " %3d%% ", percent);
  append_text(buf, text);
  format_size(buf, position);
  append_text(buf, " ");
  format_rate(buf, rate);
  append_text(buf, "/s ");
  if (transferred == 0)
    stalled += static_cast<int>(elapsed);
  else
    stalled = 0;
  format_time(buf, left, elapsed);
  atomicio(vwrite, STDOUT_FILENO, buf, static_cast<size_t>(width - 1));
  last_update = current;
}

void start_progress_meter(const char* name, off_t size, off_t* count) {
  start_time = last_update = now();
  stalled = 0;
  counter = count;
  position = 0;
  total = size;
  file_name = name;
  rate = 0;
  meter_read_width();
  if (gForeground()) refresh_progress_meter();
  signal(SIGALRM, meter_tick);
  signal(SIGWINCH, meter_on_resize);
  alarm(1);
}

void stop_progress_meter() {
  alarm(0);
  if (!gForeground()) return;
  if (position != total) refresh_progress_meter();
  atomicio(vwrite, STDOUT_FILENO, const_cast<char*>("\n"), 1);
}

}  // namespace ssh
