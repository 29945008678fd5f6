#include "records/Notify.h"

#include <cstdarg>

#include "base/cpLog.h"

void NotifyLog(int level, int event, const char* format, ...) {
  (void)event;
  va_list args;
  va_start(args, format);
  cpLogV(level, format, args);
  va_end(args);
}
