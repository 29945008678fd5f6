/*
 * Loads and stores the scene of the graphical view, which is split between a rule list in the list
 * storage and a coordinates file. The file also holds the id of the group that owns the list, so
 * loading reads the coordinates before it can open the list. Saving finds the group the same way,
 * stores the list, and writes the scene's coordinates only once the list was accepted.
 */
#include "graphics/GraphicalStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"

namespace {

const char kGroupName[] = "Auto-Generated-Rules";
const char kGroupKey[] = "autoGroup";
const int kWarnPriority = 4;
// Far above any real scene: a key per icon axis.
const off_t kMaxCoordsBytes = 4 << 20;

}  // namespace

std::string GraphicalCoordsPath() { return LockDir() + "gCoords"; }

void ReadGraphicalCoords(cpConfig& coords) {
  coords.clear();
  const std::string path = GraphicalCoordsPath();
  // O_NOFOLLOW makes the open fail on a link. O_NONBLOCK keeps a FIFO without a writer from
  // blocking the open before fstat can turn it down.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) cpWarning("graphical coordinates %s not read: %s", path.c_str(), strerror(errno));
    return;
  }
  struct stat info;
  std::string text;
  // The size is checked before it is used to size the string, so an oversized file costs no
  // memory.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxCoordsBytes) {
    cpWarning("graphical coordinates %s not read: not a plain file of its size", path.c_str());
  } else {
    text.resize(static_cast<size_t>(info.st_size));
    const ssize_t got = read(fd, &text[0], text.size());
    // A short read keeps just the bytes that arrived, and a failed one leaves an empty text, which
    // is parsed like an empty file.
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  close(fd);
  coords.ReadConfigFileString(text);
}

bool WriteGraphicalCoords(const cpConfig& coords) {
  const std::string path = GraphicalCoordsPath();
  std::string temp = path + ".XXXXXX";
  // The temporary file lies in the same folder as the target, because rename cannot cross file
  // systems.
  const int fd = mkstemp(&temp[0]);  // 0600, created exclusively
  if (fd < 0) return false;
  std::string text;
  coords.WriteConfigToString(text);
  bool ok = cpWriteAll(fd, text) && fsync(fd) == 0;
  // close stands first so that the descriptor is released even after a failed write; its own error
  // still counts.
  ok = close(fd) == 0 && ok;
  // The owner changes before the rename, so the file never stands under its final name with the
  // wrong owner.
  ok = ok && ChangeOwnerToWebUser(temp) && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool OpenGraphicalList(AppList& list, cpConfig& coords) {
  const int id = coords.GetConfigValue(kGroupKey, -1);
  Group group;
  // A recorded id whose group no longer loads is treated like a missing key: a new group takes its
  // place.
  if (id == -1 || !group.Load(id).IsOk()) {
    group.SetID(kNewID);
    group.SetName(kGroupName);
    if (!group.Save().IsOk()) {
      cpLog(kWarnPriority, "Unable to create graphical-group");
      return false;
    }
    // The id is known only after the group's Save. It is written out at once, so the next load
    // finds this group instead of creating another.
    coords.SetConfigValue(kGroupKey, group.ID());
    if (!WriteGraphicalCoords(coords)) return false;
  }
  if (!list.LoadNormal(group.List()).IsOk()) {
    cpLog(kWarnPriority, "Unable to open graphical-list");
    return false;
  }
  return true;
}

bool LoadGraphicalTables(cpStringTable& networks, cpStringTable& devices, cpStringTable& services) {
  networks.clear();
  if (!LoadNetworkTable(networks).IsOk()) return false;
  devices.clear();
  if (!Device::LoadTable(devices, false).IsOk()) return false;
  services.clear();
  if (!LoadServiceTable(services).IsOk()) services.clear();
  return true;
}

bool LoadGraphicalData(ACLList& list, cpConfig& coords, cpStringTable& networks, cpStringTable& devices,
                       cpStringTable& services, double* version) {
  list.clear();
  ReadGraphicalCoords(coords);
  if (!LoadGraphicalTables(networks, devices, services)) return false;
  AppList stored;
  if (!OpenGraphicalList(stored, coords)) return false;
  list = static_cast<const ACLList&>(stored);
  if (version != nullptr) *version = stored.GetTime();
  return true;
}

bool SaveGraphicalData(const ACLList& list, cpConfig& coords, double* version) {
  AppList stored;
  if (!OpenGraphicalList(stored, coords)) return false;
  const int id = stored.ID();
  const int type = stored.GetListType();
  stored.clear();
  stored.CopyList(list);
  // The id and type were read before clear() and are put back after the copy, so the rules are
  // stored as the group's own list whatever ids the scene's list carries.
  stored.SetID(id);
  stored.SetListType(type);
  // Saved as a change of the version the scene was loaded as, so that the
  // list storage refuses it when that is no longer the stored one.
  if (version != nullptr) stored.SetTime(*version);
  Result saved = SaveACL(stored, kEventWebService, "");
  if (!saved.IsOk()) {
    cpLog(kWarnPriority, "graphical list save failed: %s", saved.Message().c_str());
    return false;
  }
  // The caller's next save is then compared with the version just stored, not with the one first
  // loaded.
  if (version != nullptr) *version = stored.GetTime();
  return WriteGraphicalCoords(coords);
}
