// The configuration step of the device list import: each new device's
// running configuration becomes its interfaces, their lists and, with named
// sublists, the named ACLs and the objects they use.
#include <cstring>
#include <memory>
#include <vector>

#include "acl/ACLUnroll.h"
#include "base/cpBuffer.h"
#include "base/cpStringTable.h"
#include "devices/DeviceRunner.h"
#include "import/DeviceImport.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "translate/CiscoScanner.h"

namespace {

// The columns of the scanner's binding table.
enum BindingColumn { kBindInterface, kBindInbound, kBindOutbound, kBindIPv6, kBindWidth };

}  // namespace

void DeviceImport::ParseConfig(Device& device) {
  if (!mLoadConfig) return;
  cpStringArray config;
  DeviceRunner runner(device);
  if (!runner.GetConfig(config, "").IsOk()) {
    mErrors.Construct("Failed to load device configuration for %s", device.Name().c_str());
    return;
  }
  if (!runner.CanImport()) {
    mErrors.Construct("Import support has not been added device type: %s", Device::GetTypeDesc(device.Type()));
    return;
  }
  ImportConfig(device, config);
}

void DeviceImport::ImportConfig(Device& device, const cpStringArray& config) {
  cpBuffer text;
  std::string joined;
  config.Join(joined, "\n");
  text = joined;
  if (!Scan(text)) {
    mErrors.Construct("No Lists found on device %s", device.Name().c_str());
    return;
  }
  cpStringTable bindings(GetInterfaces());
  // IPv4 rows before IPv6 rows of the same lists, so that combining finds
  // each family's run together.
  cpNumberArray keys;
  for (int key : {kBindInbound, kBindOutbound, kBindIPv6}) keys.Push(key);
  bindings.Sort(keys, /*caseSensitive=*/false, /*removeDuplicates=*/false);
  ReadBoundLists(text, bindings);
  for (uint32_t row = 0; row < bindings.Height(); ++row) ImportRow(device, text, bindings, row);
  mReadAhead.clear();
  // Lists are imported only as the lists of the interfaces that bind them
  // (zone policies and chains bind to no interface the scan reads): a device
  // that gives none would otherwise be passed over without a word.
  if (bindings.Height() == 0)
    mErrors.Construct("No interface binding found on device %s: no list was imported", device.Name().c_str());
  // An interface holds a list in, out or both ways on itself; a list the
  // firewall applies to all its interfaces at once has no such place, and
  // binding it to each would change what the firewall does.
  cpStringArray global;
  ScanCiscoGlobalBindings(global, config);
  for (uint32_t i = 0; i < global.size(); ++i) {
    mErrors.Construct("ACL: %s is applied to every interface (access-group %s global), which no interface can hold; "
                      "that binding was not imported",
                      global[i], global[i]);
  }
}

// One binding row, or with combining the run of rows binding the same pair
// of lists; row is left on the last row used.
void DeviceImport::ImportRow(Device& device, const cpBuffer& text, const cpStringTable& bindings, uint32_t& row) {
  std::string first = bindings.Get(kBindInterface, row);
  std::string inbound = bindings.Get(kBindInbound, row);
  std::string outbound = bindings.Get(kBindOutbound, row);
  bool ipv6 = atoi(bindings.Get(kBindIPv6, row)) != 0;
  std::string names = first;
  // A filter name may stand for one list of each family (JUNOS keeps
  // family inet and family inet6 filters apart), and an interface has one
  // family: only bindings of the same family are combined.
  while (mCombineInterfaces && row + 1 < bindings.Height() && inbound == bindings.Get(kBindInbound, row + 1) &&
         outbound == bindings.Get(kBindOutbound, row + 1) && ipv6 == (atoi(bindings.Get(kBindIPv6, row + 1)) != 0)) {
    ++row;
    names += std::string(",") + bindings.Get(kBindInterface, row);
  }
  if (mNamedSublists) {
    if (!inbound.empty() && !DoImportList(text, inbound)) return;
    if (!outbound.empty() && !DoImportList(text, outbound)) return;
  }
  if (inbound.empty() && outbound.empty() && !mAllInterfaces) return;
  if (inbound == outbound) {
    CreateInterface(device, text, inbound, kDirectionBoth, first, names, ipv6);
    return;
  }
  if (!inbound.empty() && !CreateInterface(device, text, inbound, kDirectionIn, first, names, ipv6)) return;
  if (!outbound.empty()) CreateInterface(device, text, outbound, kDirectionOut, first, names, ipv6);
}

// False only when the interface itself could not be saved.
bool DeviceImport::CreateInterface(Device& device, const cpBuffer& text, const std::string& listName, int direction,
                                   const std::string& firstName, const std::string& names, bool ipv6) {
  Interface itf;
  itf.SetName(mListNameAsInterface && !listName.empty() ? listName : firstName);
  itf.SetV6Flag(ipv6);
  itf.SetFilters(listName);
  itf.SetInterfaces(names);
  itf.SetParent(device.ID());
  itf.SetDirection(direction);
  if (!itf.Save().IsOk()) {
    mErrors.Construct("Couldn't save interface %s", itf.GetName().c_str());
    return false;
  }
  mNotes.Construct("Interface: %s saved", itf.GetName().c_str());
  if (!listName.empty() && !ImportListToInterface(itf, text, listName))
    mErrors.Construct("Couldn't save ACL for interface %s", itf.GetName().c_str());
  return true;
}

bool DeviceImport::ImportListToInterface(Interface& itf, const cpBuffer& text, const std::string& listName) {
  AppList own;
  if (!own.Load(itf.List()).IsOk()) return false;
  if (mNamedSublists) {
    uint32_t found = 0;
    if (!mListNames.FindString(found, listName.c_str())) return false;
    cpNumberArray include;
    include.Push(mListIDs.Get(found));
    if (!own.IncludeSublists(include).IsOk()) return false;
  } else {
    std::unique_ptr<AppList> read = ReadList(text, listName);
    if (!read) return false;
    AppList& parsed = *read;
    if (!UnrollNetworks(parsed, false, false) || !UnrollServices(parsed, false, false, false)) return false;
    while (ACLEntry* entry = parsed.GetList()) {
      parsed.Remove(entry, false);
      if (!own.Push(entry)) {
        delete entry;
        return false;
      }
    }
  }
  if (!SaveACL(own, kEventImport, "").IsOk()) {
    mErrors.push_back("Error writing list to database");
    return false;
  }
  return true;
}

bool DeviceImport::DoImportList(const cpBuffer& text, const std::string& listName) {
  uint32_t found = 0;
  if (mListNames.FindString(found, listName.c_str())) return true;
  std::unique_ptr<AppList> read = ReadList(text, listName);
  if (!read) return false;
  AppList& list = *read;
  if (!ImportObjects(text, listName, list)) return false;
  list.SetComment(listName);
  int target = 0;
  if (mOverwrite && !LookupList(target, listName).IsOk()) target = 0;
  AppList stored;
  if (target > 0 && stored.LoadNormal(target).IsOk() && list.EqualLists(&stored)) {
    mNotes.Construct("ACL: %s Has Not Changed, Will Not Import", listName.c_str());
    mListNames.push_back(listName);
    mListIDs.Push(target);
    return true;
  }
  list.SetID(target);
  list.SetTime(stored.GetTime());
  list.SetListType(ACLListACL);
  if (!SaveACL(list, kEventImport, "").IsOk()) {
    mErrors.push_back("Error writing list to database");
    mErrors.Construct("ACL: %s Failed ", listName.c_str());
    return false;
  }
  mNotes.Construct("ACL: %s Imported Successfully", listName.c_str());
  mListNames.push_back(listName);
  mListIDs.Push(list.ID());
  return true;
}

// A named list an earlier device of the file stored is taken as stored and
// not read again.
void DeviceImport::ReadBoundLists(const cpBuffer& text, const cpStringTable& bindings) {
  mReadAhead.clear();
  for (uint32_t row = 0; row < bindings.Height(); ++row) {
    for (int column : {kBindInbound, kBindOutbound}) {
      const std::string name = bindings.Get(column, row);
      uint32_t stored = 0;
      if (!name.empty() && !(mNamedSublists && mListNames.FindString(stored, name.c_str())))
        mReadAhead[name] = std::make_unique<AppList>();
    }
  }
  std::vector<ListImport> imports;
  for (auto& [name, list] : mReadAhead) imports.push_back({list.get(), name, std::string(), false});
  ImportLists(imports, text, ListImportOptions());
  size_t next = 0;
  for (auto& ahead : mReadAhead) {
    if (!imports[next++].ok) ahead.second.reset();
  }
}

std::unique_ptr<AppList> DeviceImport::ReadList(const cpBuffer& text, const std::string& listName) {
  auto ahead = mReadAhead.find(listName);
  if (ahead != mReadAhead.end()) {
    std::unique_ptr<AppList> list = std::move(ahead->second);
    mReadAhead.erase(ahead);
    return list;
  }
  auto list = std::make_unique<AppList>();
  std::string message;
  return ImportList(*list, message, text, listName, true, false, nullptr) ? std::move(list) : nullptr;
}

// Stores the list's network and service objects and points its entries at
// the stored ids.
bool DeviceImport::ImportObjects(const cpBuffer& text, const std::string& listName, AppList& list) {
  struct Kind {
    cpPtrArray& objects;
    bool (ConfigImport::*import)(bool&, const cpBuffer&, unsigned int, bool, std::string, ACLList*);
    const char* note;
    const cpStringArray& names;
    const cpNumberArray& ids;
  } kinds[] = {
      {list.Networks(), &ConfigImport::DoImportNetwork, "Network: %s Imported Successfully", mNetworkNames,
       mNetworkIDs},
      {list.Services(), &ConfigImport::DoImportService, "Service: %s Imported Successfully", mServiceNames,
       mServiceIDs},
  };
  cpNumberArray from;
  cpNumberArray to;
  for (const Kind& kind : kinds) {
    for (uint32_t i = 0; i < kind.objects.size(); ++i) {
      ACLList* object = static_cast<ACLList*>(kind.objects.Get(i));
      std::string name = object->GetComment();
      bool changed = false;
      if ((this->*kind.import)(changed, text, 0, !mOverwrite, name, object) && changed)
        mNotes.Construct(kind.note, name.c_str());
      uint32_t found = 0;
      if (!kind.names.FindString(found, name.c_str())) {
        mErrors.Construct("ACL: %s Failed ", listName.c_str());
        return false;
      }
      from.Push(static_cast<int>(object->GetID()));
      to.Push(kind.ids.Get(found));
      object->SetID(static_cast<unsigned int>(kind.ids.Get(found)));
    }
  }
  list.TranslateID(from, to);
  return true;
}
