#include "deploy/SyncWarning.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "acl/acltext.h"
#include "base/cpCompareWithFilter.h"
#include "base/cpNumberArray.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "deploy/ManagementSession.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLookup.h"
#include "status/ListDepCache.h"
#include "web/CgiPage.h"

namespace {

constexpr int kWarningsShown = 3;
const char kIndent[] = "&nbsp&nbsp&nbsp";

// A family whose device cannot switch a binding to a second list first, the
// families of the IOS line (which stage a named list, not a numbered one),
// and Linux hosts.
constexpr int kSFTOSType = 9;
constexpr int kIOSLineTypes[] = {0, 2, 6, 8, 10};
constexpr int kIptablesType = 11;

const char kOneSlot[] =
    "The interface has one filter name, in use: the device cannot hold the new list beside it, so the interface "
    "filters nothing while the list is typed again. Give the interface a second filter name to avoid this.<br/>";
// A numbered list is not staged under another number: that number may be in
// use on the device for what this system does not see (address translation,
// line access, route maps), and typing it would change what they match.
const char kNumberedOneName[] =
    "The interface has one filter name, a number, in use: a numbered list cannot be typed under a second name "
    "first, so the interface filters nothing while the list is typed again. Give the interface a second filter "
    "name to avoid this.<br/>";
const char kHostLockOut[] =
    "The host's rules would drop, or may drop, this system's ssh session with the host (from %s to its port %u%s): "
    "the host then restores its previous rules by itself, and the deployment fails. Permit the session above the "
    "rules that drop it.<br/>";

bool IsIOSLine(int type) {
  for (int line : kIOSLineTypes)
    if (type == line) return true;
  return false;
}

// Reads the 1 or 2 digits at position into value and moves past them.
bool ReadSmallNumber(const std::string& text, size_t& position, int& value) {
  size_t digits = CountLeadingDigits(text, position);
  if (digits < 1 || digits > 2) return false;
  value = std::stoi(text.substr(position, digits));
  position += digits;
  return true;
}

bool SkipDash(const std::string& text, size_t& position) {
  if (position >= text.size() || text[position] != '-') return false;
  ++position;
  return true;
}

// The date that starts at position, when there is one.
bool DateAt(const std::string& text, size_t position, FileNameDate& date) {
  if (CountLeadingDigits(text, position) != 4) return false;
  FileNameDate found;
  found.year = std::stoi(text.substr(position, 4));
  position += 4;
  if (!SkipDash(text, position) || !ReadSmallNumber(text, position, found.month) || !SkipDash(text, position) ||
      !ReadSmallNumber(text, position, found.day)) {
    return false;
  }
  if (found.year <= 1969 || found.month < 1 || found.month > 12 || found.day < 1 || found.day > 31) return false;
  date = found;
  return true;
}

// One imported list as an interface sees it.
struct ImportedList {
  const std::string& device;
  const std::string& interface;
  const char* listName;
  const char* fileName;
};

// Collects the warnings of one call: the first three are written out, the
// rest only counted.
class SyncWarnings {
 public:
  explicit SyncWarnings(const FileNameDate& today) : mToday(today) {}

  void Check(const ImportedList& list, bool interfaceV6) {
    bool marked = cpCompareWithFilter(/*ignoreCase=*/true, list.fileName, "*v6*");
    if (interfaceV6 && !marked) {
      Raise(list, "Imported ACL does not have IPv6 in filename. Interface is configured as IPv6.<br/>");
    } else if (!interfaceV6 && marked) {
      Raise(list, "Imported ACL has IPv6 in filename. Interface is configured as IPv4.<br/>");
    }
    FileNameDate date;
    if (FindFileNameDate(list.fileName, date) &&
        (date.day != mToday.day || date.month != mToday.month || date.year != mToday.year)) {
      char today[64];
      snprintf(today, sizeof today, "%sToday(UTC):<b>%d-%02d-%02d</b><br/>", kIndent, mToday.year, mToday.month,
               mToday.day);
      Raise(list, std::string("Imported ACL has a date in the filename that does not match today's date (UTC).<br/>") +
                      today);
    }
  }

  // What the interface's own setup risks on its device.
  void CheckTarget(const Device& device, const Interface& interface) {
    cpStringArray names;
    interface.Filters(names);
    bool oneNameInUse = names.size() == 1 && interface.LastFilter() == names.Get(0);
    if (device.Type() == kSFTOSType && oneNameInUse) RaiseForTarget(device, interface, kOneSlot);
    if (IsIOSLine(device.Type()) && oneNameInUse && isdigit(static_cast<unsigned char>(names[0][0])))
      RaiseForTarget(device, interface, kNumberedOneName);
    if (device.Type() == kIptablesType) CheckManagementSession(device, interface);
  }

  // The warnings under their heading with the count of those left out;
  // empty when there is nothing to say.
  std::string Finish() {
    if (mMessage.empty()) return mMessage;
    mMessage.insert(0, "Please Be Advised!<br/><br/>");
    int hidden = mCount - kWarningsShown;
    if (hidden == 1) mMessage += "There is 1 additional message not shown<br/><br/>";
    if (hidden > 1) mMessage += "There are " + std::to_string(hidden) + " additional messages not shown<br/><br/>";
    return mMessage;
  }

 private:
  void Raise(const ImportedList& list, const std::string& opening) {
    if (mCount++ >= kWarningsShown) return;
    mMessage += opening;
    mMessage += std::string(kIndent) + "Device:<b>" + CgiPage::EscapeJSHTMLString(list.device) + "</b><br/>";
    mMessage += std::string(kIndent) + "Interface:<b>" + CgiPage::EscapeJSHTMLString(list.interface) + "</b><br/>";
    mMessage +=
        std::string(kIndent) + "Imported list name:<b> " + CgiPage::EscapeJSHTMLString(list.listName) + "</b><br/>";
    mMessage += std::string(kIndent) + "Imported file name:<b>" + CgiPage::EscapeJSHTMLString(list.fileName) +
                "</b><br/><br/>";
  }

  // Judged by what the list means to the host, first match: the session
  // from this system's address, as routing picks it, to the host's ssh port.
  // A list of the other address family does not filter the session.
  void CheckManagementSession(const Device& device, const Interface& interface) {
    ManagementSession session;
    AppList list;
    if (!FindManagementSession(device.Address(), session) || session.ipv6 != interface.V6Flag() ||
        !list.LoadNormal(interface.List()).IsOk())
      return;
    LoadACLDependents(list, nullptr);
    DropExpiredEntries(list);
    bool inbound = interface.Direction() != kDirectionOut, outbound = interface.Direction() != kDirectionIn;
    if (ListKeepsManagementSession(list, session, inbound, outbound)) return;
    char system[kAddressTextSize] = "";
    ACLAddressToText(system, session.system, session.ipv6);
    RaiseForTarget(device, interface, cpString::Create(kHostLockOut, system, session.sshPort,
                                                       !outbound ? "" : inbound ? ", and its answers" : ": its answers"));
  }

  void RaiseForTarget(const Device& device, const Interface& interface, const std::string& opening) {
    if (mCount++ >= kWarningsShown) return;
    mMessage += opening;
    mMessage += std::string(kIndent) + "Device:<b>" + CgiPage::EscapeJSHTMLString(device.Name()) + "</b><br/>";
    mMessage += std::string(kIndent) + "Interface:<b>" + CgiPage::EscapeJSHTMLString(interface.GetName()) +
                "</b><br/><br/>";
  }

  std::string mMessage;
  const FileNameDate& mToday;
  int mCount = 0;
};

FileNameDate TodayUtc() {
  time_t now = time(nullptr);
  struct tm parts = {};
  gmtime_r(&now, &parts);
  FileNameDate today;
  today.year = parts.tm_year + 1900;
  today.month = parts.tm_mon + 1;
  today.day = parts.tm_mday;
  return today;
}

// The lists the interface's list uses, directly or through others, without
// itself; false when there are none or they cannot be read. A fresh cache per
// interface, so every interface sees the lists as they are stored now.
bool UsedLists(const Interface& interface, std::string& condition) {
  ListDepCache cache;
  cpNumberArray dependents;
  cpNumberArray dependencies;
  if (!cache.FindAllDependencies(dependents, dependencies, interface.List())) return false;
  dependencies.RemoveNumber(interface.List());
  if (dependencies.size() == 0) return false;
  // Only numbers reach the condition: the ids come from the cache as integers.
  std::string ids;
  dependencies.Join(ids, ",");
  condition = "id in (" + ids + ")";
  return true;
}

enum CheckResult { kChecked, kPassedOver, kNoDatabase };

CheckResult CheckInterface(int id, SyncWarnings& warnings) {
  Interface interface;
  Device device;
  std::string condition;
  if (!interface.Load(id).IsOk() || !device.Load(interface.GetParent()).IsOk()) return kPassedOver;
  warnings.CheckTarget(device, interface);
  if (!UsedLists(interface, condition)) return kPassedOver;
  if (!DatabaseConnect().IsOk()) return kNoDatabase;
  cpStringTable rows;
  if (!DatabaseConnObj()->Select(rows, "lists", "id, mName, mImportFilename", condition, "id", 0, 0).IsOk()) {
    return kPassedOver;
  }
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    const char* fileName = rows.Get(2, row);
    if (fileName == nullptr || fileName[0] == '\0') continue;
    const char* listName = rows.Get(1, row);
    ImportedList list = {device.Name(), interface.GetName(), listName != nullptr ? listName : "", fileName};
    warnings.Check(list, interface.V6Flag());
  }
  return kChecked;
}

}  // namespace

size_t CountLeadingDigits(const std::string& text, size_t position) {
  size_t end = position;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end > position ? end - position : 0;
}

bool FindFileNameDate(const std::string& text, FileNameDate& date) {
  for (size_t position = 0; position < text.size();) {
    if (DateAt(text, position, date)) return true;
    position += CountLeadingDigits(text, position) + 1;
  }
  return false;
}

std::string SyncWarningMessage(const cpNumberArray& ids) {
  FileNameDate today = TodayUtc();
  SyncWarnings warnings(today);
  for (uint32_t i = 0; i < ids.size(); ++i) {
    // Without a database nothing more can be checked, but what was found
    // still goes to the user rather than letting the deployment go unwarned.
    if (CheckInterface(ids.Get(i), warnings) == kNoDatabase) break;
  }
  return warnings.Finish();
}
