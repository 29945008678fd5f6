#ifndef VANTREL_DEVICES_SCPCONFIGFILE_H
#define VANTREL_DEVICES_SCPCONFIGFILE_H

#include "base/Result.h"

class DeviceRunner;
class cpStringArray;

// Families that move whole files rather than typing them: a configuration
// goes to the login's directory on the device by scp before a command loads
// it, and a saved configuration comes back the same way.

// Joins lines with "\n" (none after the last) and copies the text to the
// device as remoteFile; failed saying why.
Result UploadLines(DeviceRunner& device, const cpStringArray& lines, const char* remoteFile);
// Copies remoteFile from the device and appends its lines to lines; the local
// copy is removed. Failed when the copy or the read failed, saying why.
Result FetchFileLines(DeviceRunner& device, const char* remoteFile, cpStringArray& lines);
// Puts text into the session's queue at next, so that it is sent next.
void QueueNext(cpStringArray& queue, unsigned long next, const char* text);

#endif
