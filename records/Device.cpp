/*
 * Keeps a device record's values within range in memory and answers from them: descriptor texts,
 * the credentials in use, access to fields by name, the tracker's next check and the folder path.
 * The setters clamp table indexes and raise short durations, so the readers can index and compute
 * without checks of their own. The credential getters choose between the local fields and the
 * global template, and SchemaGet takes the login name through them.
 */
#include "records/Device.h"

#include <algorithm>
#include <ctime>

#include "base/cpStringArray.h"
#include "base/cpsHumanTime.h"

namespace {

// A name's position is the number stored in mType, so inserting or reordering names would change
// the meaning of stored rows. The closing nullptr ends LastIndex's scan.
const char* const kDeviceTypeDesc[] = {"Cisco IOS",      "Juniper Junos",  "Catalyst 6500 IOS", "Cisco PIX",
                                       "Netscreen",      "Cisco ASA/PIX 7.x", "Aruba",          "Dummy Device",
                                       "Force 10 FTOS",  "Force 10 SFTOS", "Force 10 E Series", "iptables",
                                       nullptr};
const char* const kDeviceProtoDesc[] = {"SSH", "SSH+TFTP", "Telnet", "Telnet+TFTP", "SNMP", "SSH+SCP",
                                        "SSH+SCP Client", nullptr};
const char* const kDeviceAuthDesc[] = {"Static", "Global", "Prompt For Credentials", nullptr};

// The change tracker's wait after its first failed check of a device, and how
// often it may double (about a month: any interval ends it sooner).
const long kFirstTrackerRetry = 60;
// Keeps the shift in IsTrackerCheckDue small however many checks fail: 60 << 15 is 1,966,080,
// which fits even a 32-bit long.
const int kMostRetryDoublings = 15;

// A name added here needs a branch in SchemaGet too, or it would be listed and still give nullopt.
const char* const kFields[] = {"name", "address", "type", "proto", "list", "loginname", "password", "enablepass"};

// The index of a null-ended table's last name.
int LastIndex(const char* const* table) {
  // Entry 0 is taken for a name without a test, so a table must hold at least one before its
  // nullptr.
  int last = 0;
  while (table[last + 1] != nullptr) last++;
  return last;
}

// With kDeviceAuthDesc, whose last index is 2, -1 gives 0 and 7 gives 2.
int Clamp(int value, const char* const* table) {
  int last = LastIndex(table);
  return value < 0 ? 0 : value > last ? last : value;
}

// A duration of at least minimum seconds is stored as written, a shorter one
// as the minimum's text; an empty or unreadable text changes nothing.
void SetDuration(std::string& field, const std::string& text, long minimum, const char* minimumText) {
  long seconds = 0;
  if (text.empty() || !cpsHumanTextToDuration(seconds, text.c_str())) return;
  field = seconds < minimum ? minimumText : text;
}

// The parse result is not checked here: SetDuration lets only readable texts into the fields.
long DurationSecs(const std::string& text) {
  long seconds = 0;
  cpsHumanTextToDuration(seconds, text.c_str());
  return seconds;
}

}  // namespace

const char* Device::GetTypeDesc(int type) { return kDeviceTypeDesc[Clamp(type, kDeviceTypeDesc)]; }
const char* Device::GetProtoDesc(int proto) { return kDeviceProtoDesc[Clamp(proto, kDeviceProtoDesc)]; }
const char* Device::GetAuthDesc(int mode) { return kDeviceAuthDesc[Clamp(mode, kDeviceAuthDesc)]; }

// AdvancedDefault and TargetAdvancedDefault index their tables with mType unchecked and rely on
// this clamp.
void Device::SetType(int type) { mType = Clamp(type, kDeviceTypeDesc); }
void Device::SetProto(int proto) { mProto = Clamp(proto, kDeviceProtoDesc); }
void Device::SetAuthType(int mode) { mAuthType = Clamp(mode, kDeviceAuthDesc); }

void Device::SetName(const std::string& name) { mName = !name.empty() && name[0] == '/' ? name.substr(1) : name; }

// The seconds and the text state the same minimum and must change together.
void Device::SetTrackerInterval(const std::string& text) { SetDuration(mTrackerInterval, text, 600, "10 min"); }
void Device::SetTimeout(const std::string& text) { SetDuration(mTimeout, text, 60, "1 min"); }
long Device::TimeoutSecs() const { return DurationSecs(mTimeout); }

bool Device::IsTrackerCheckDue() const { return IsTrackerCheckDue(time(nullptr)); }

bool Device::IsTrackerCheckDue(time_t now, int failedChecks) const {
  // 0.0 stands for no check so far, so such a device is due at once.
  if (mLastTrackerCheck == 0.0) return true;
  const long interval = DurationSecs(mTrackerInterval);
  long wait = interval;
  // With an interval of 1800 seconds, failures one to five wait 60, 120, 240, 480 and 960 seconds;
  // the sixth would give 1920 and is cut to 1800.
  if (failedChecks > 0) wait = std::min(interval, kFirstTrackerRetry << std::min(failedChecks - 1, kMostRetryDoublings));
  // Strictly greater: after a check at 1000 with a wait of 60, 1060 is not yet due and 1061 is.
  return now - wait > static_cast<time_t>(mLastTrackerCheck);
}

// Static and prompt mode both return the local field; the member pointer lets the three getters
// share this choice.
std::string Device::Credential(const std::string& local, const std::string& (AuthTemplate::*global)() const) {
  if (mAuthType != kAuthGlobal) return local;
  mGlobalAuth.LoadGlobalAuth();
  return (mGlobalAuth.*global)();
}

std::string Device::LoginName() { return Credential(mLoginName, &AuthTemplate::LoginName); }
std::string Device::Password() { return Credential(mPassword, &AuthTemplate::Password); }
std::string Device::EnablePass() { return Credential(mEnablePass, &AuthTemplate::EnablePass); }

void Device::EnumFields(cpStringArray& names) const {
  names.clear();
  for (const char* field : kFields) names.push_back(field);
}

Result Device::SchemaSet(const std::string& name, const std::string& value) {
  struct Setter {
    const char* field;
    void (Device::*set)(const std::string&);
  };
  static const Setter kSetters[] = {{"name", &Device::SetName},
                                    {"address", &Device::SetAddress},
                                    {"loginname", &Device::SetLoginName},
                                    {"password", &Device::SetPassword},
                                    {"enablepass", &Device::SetEnablePass}};
  for (const Setter& setter : kSetters) {
    if (name == setter.field) {
      (this->*setter.set)(value);
      return Result::Ok();
    }
  }
  // A known field without a setter, such as "type", is told apart from an unknown name.
  return Result::Refused(HaveField(name.c_str()) ? "Setting this field is not supported" : "No such field");
}

std::optional<std::string> Device::SchemaGet(const std::string& name) {
  if (name == "name") return mName;
  if (name == "address") return mAddress;
  if (name == "type") return GetTypeDesc(mType);
  if (name == "proto") return GetProtoDesc(mProto);
  if (name == "list") return std::to_string(mList);
  if (name == "loginname") return LoginName();
  if (name == "password" || name == "enablepass") return kHiddenSecret;
  return std::nullopt;
}

// Folder separators of a name: the last "/", ":" or "\" ends the folder part.
std::string Device::GetPath(int depth) const {
  size_t slashes = 0;
  for (char c : mName) slashes += c == '/';
  // Only "/" counts as a level. For "a/b/c", depth 1 gives "a/", while depth 0 or 3 gives the
  // whole folder part, "a/b/". A negative depth becomes a huge size_t and lands here too.
  if (depth == 0 || slashes < static_cast<size_t>(depth)) {
    size_t end = mName.find_last_of("/:\\");
    if (end == std::string::npos || end == 0) return "/";
    // The separator found is replaced by "/", so "site:fw" gives "site/".
    return mName.substr(0, end) + "/";
  }
  // npos + 1 wraps to 0, so the first search starts at the beginning of the name.
  size_t position = std::string::npos;
  for (int level = 0; level < depth; level++) position = mName.find('/', position + 1);
  return mName.substr(0, position + 1);
}
