#include "base/UpdateSettings.h"

#include "base/RunTime.h"
#include "base/cpConfig.h"

namespace {

const char kDefaultUpdateServer[] = "https://updates.vantrel.com/";

}  // namespace

std::string UpdateServerAddress() {
  std::string address = gConfig.GetConfigValue("UpdateServer", kDefaultUpdateServer);
  if (address.empty() || address.back() != '/') address += "/";
  return address;
}

std::string UpdateReleaseStem(int series, const std::string& platform, bool prerelease) {
  std::string stem = "update" + std::to_string(series);
  if (!platform.empty()) stem += "-" + platform;
  if (prerelease) stem += "qa";
  return stem;
}

std::string UpdateReleaseAddress(const std::string& extension) {
  return UpdateServerAddress() + "downloads/" + UpdateReleaseStem(kUpdateSeries, kUpdatePlatform, QAMode()) +
         extension;
}
