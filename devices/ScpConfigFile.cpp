#include "devices/ScpConfigFile.h"

#include <string>

#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "devices/DeviceRunner.h"

Result UploadLines(DeviceRunner& device, const cpStringArray& lines, const char* remoteFile) {
  cpBuffer text;
  if (!lines.Join(text, "\n")) return Result::Failed("Not enough memory to send the configuration");
  cpDebug("Sending config file");
  return device.UploadData(text, remoteFile);
}

Result FetchFileLines(DeviceRunner& device, const char* remoteFile, cpStringArray& lines) {
  std::string local;
  Result fetched = device.DownloadFile(local, remoteFile);
  if (!fetched.IsOk()) return fetched;
  if (!lines.AddSplitFileLines(local.c_str()))
    fetched = Result::Failed("Error reading the copy of " + std::string(remoteFile));
  RemoveTempFile(local);
  return fetched;
}

void QueueNext(cpStringArray& queue, unsigned long next, const char* text) {
  queue.insert(next < queue.size() ? static_cast<uint32_t>(next) : queue.size(), text);
}
