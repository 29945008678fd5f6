#include "auth/AuthMaster.h"

#include <malloc.h>
#include <unistd.h>

#include <strings.h>

#include <cstdio>

#include "auth/AuthServer.h"
#include "base/AuthSettings.h"
#include "base/cpConfig.h"
#include "base/cpFileLocker.h"
#include "base/cpLog.h"
#include "base/cpProcess.h"

namespace {

constexpr int kMaxConnections = 50;
constexpr int kFrameMmapThreshold = 64 * 1024;

std::string PathSetting(const char* key, const char* suffix, unsigned instance) {
  std::string path = gAuthConfig->GetConfigValue(key, "");
  if (!path.empty()) return path;
  char fallback[64];
  snprintf(fallback, sizeof fallback, "/var/tmp/halvornauth.%x.%s", instance, suffix);
  return fallback;
}

// The file's keys take the place of those the settings hold already.
bool ReadSettingsFile(const std::string& path) {
  cpConfig file;
  bool changed = false;
  return file.ReadConfigFile(path) && gAuthConfig->UpdateConfigValues(file, changed);
}

}  // namespace

std::string AuthSocketPath(unsigned key) { return PathSetting("AuthSocket", "sock", key); }

std::string AuthLockPath(unsigned key) { return PathSetting("AuthLock", "lock", key); }

std::string AuthSessionFilePath(unsigned key) { return PathSetting("ConfigSessionFile", "session", key); }

// Asked without taking the lock: a probe that took it, however briefly, would
// make a master starting at that instant fail to lock and exit, and a probe
// by the web account would create the lock file as its own, which a root
// master then refuses to lock.
bool AuthMasterLockFree(unsigned key) {
  if (cpLockHolder(AuthLockPath(key)) == 0) return true;
  cpDebug("Auth: Master already running");
  return false;
}

bool RunAuthMaster(unsigned key) {
  cpDebug("Auth: Starting a new master process");
  cpFileLocker lock(AuthLockPath(key));
  if (!lock.Lock(/*wait=*/false)) {
    cpDebug("master could not lock, exiting");
    return false;
  }
  // Frame buffers come from the system and go back to it when freed: a
  // heap grown by one peer's frames would stay grown after it left.
  mallopt(M_MMAP_THRESHOLD, kFrameMmapThreshold);
  AuthServer server;
  bool served = server.Run(AuthSocketPath(key), kMaxConnections);
  lock.Unlock();
  return served;
}

bool StartDedicatedMaster(unsigned key, const std::string& configFile) {
  cpDebug("Auth: Starting dedicated auth master");
  if (!configFile.empty() && !ReadSettingsFile(configFile)) {
    cpLogError("Auth: cannot read %s", configFile.c_str());
    return false;
  }
  if (!AuthMasterLockFree(key)) return true;
  return RunAuthMaster(key);
}

int AuthProcess() {
  PortProcTitle("vantrel daemon auth");
  if (strcasecmp(gConfig.GetConfigValue("AuthType", ""), "config") == 0) {
    // The clients check in their own processes; the supervisor only needs a child.
    for (;;) sleep(60);
  }
  if (StartDedicatedMaster(kAuthInstanceKey, "")) return 0;
  cpLogError("Could not start auth daemon!");
  return 1;
}
