#include "devices/ScpConfigFile.h"

#include <string>

#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "devices/DeviceRunner.h"

bool UploadLines(DeviceRunner& device, const cpStringArray& lines, const char* remoteFile) {
  cpBuffer text;
  if (!lines.Join(text, "\n")) {
    cpDebug("not enough memory to send config");
    return false;
  }
  cpDebug("Sending config file");
  return device.UploadData(text, remoteFile);
}

bool FetchFileLines(DeviceRunner& device, const char* remoteFile, cpStringArray& lines) {
  std::string local;
  if (!device.DownloadFile(local, remoteFile)) return false;
  bool read = lines.AddSplitFileLines(local.c_str());
  RemoveTempFile(local);
  return read;
}

void QueueNext(cpStringArray& queue, unsigned long next, const char* text) {
  queue.insert(next < queue.size() ? static_cast<uint32_t>(next) : queue.size(), text);
}
