#include "records/Notify.h"

#include <cstdarg>
#include <cstdint>

#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpPairData.h"
#include "base/cpString.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/Settings.h"

Notify gNotify;
bool gNotifySending = false;

namespace {

const cpPairData_t kEventNames[] = {
    {"ACL Modified", 1},      {"ACL Created", 2},         {"ACL Deleted", 3},        {"ACL Entry Expired", 4},
    {"Sync Started", 5},      {"Sync Finished", 6},       {"Sync Failed", 7},        {"User Modified", 8},
    {"User Created", 9},      {"User Deleted", 10},       {"Device Modified", 11},   {"Device Created", 12},
    {"Device Deleted", 13},   {"Interface Modified", 14}, {"Interface Created", 15}, {"Interface Deleted", 16},
    {"Group Modified", 17},   {"Group Created", 18},      {"Group Deleted", 19},     {"Network Modified", 20},
    {"Network Created", 21},  {"Network Deleted", 22},    {"Service Modified", 23},  {"Service Created", 24},
    {"Service Deleted", 25},  {"Schedule Modified", 26},  {"Schedule Created", 27},  {"Schedule Deleted", 28},
    {"Tracker Modified", 29}, {"Tracker Created", 30},    {"Tracker Deleted", 31},   {nullptr, 0},
};

// The one-line form that goes to the log and into traps.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

// Priorities up to warn (4) report failures; above them are the audit lines.
const int kLastFailureLevel = 4;

bool LeftOutOfLog(const std::string& line) {
  cpString stripped(line);
  stripped.StripLeadingSpaces();
  stripped.StripTrailingSpaces();
  return stripped.empty() || stripped == "Error:";
}

// The notification reads its settings on the caller's connection; a caller
// that failed before raising the event holds its own reason in its Result.
bool ReadSystemSettings(Settings& settings) {
  return DatabaseConnect().IsOk() && settings.ReadSettings("system settings").IsOk();
}

}  // namespace

const char* Notify::EventName(Event event) { return cpLookupString(kEventNames, event, "Other Event"); }

std::string Notify::EventSettingName(Event event) { return "Event" + std::to_string(event); }

bool Notify::EventOn(const cpConfig& settings, const char* key, Event event) {
  // Masks are 32 bits; the default -1 sets all of them.
  unsigned long mask =
      settings.GetConfigValue(key, static_cast<unsigned long>(static_cast<uint32_t>(EventSettingsDefault())));
  return (mask >> (event & 31)) & 1;
}

void Notify::Log(int level, Event event, const std::string& text) {
  std::string line = OneLine(text);
  if (!LeftOutOfLog(line)) cpLog(level, "%s", line.c_str());
  if (level == 7) return;
  // A change is told of once it is kept: raised inside a transaction (a
  // record deleted as part of another's delete), it waits for the outermost
  // commit and is dropped should that transaction be rolled back. Warnings
  // and errors tell of what went wrong, which stays so either way.
  DBConn* conn = DatabaseConnObj();
  if (level > kLastFailureLevel && conn != nullptr && conn->Depth() > 0) {
    conn->AfterCommit([this, level, event, text] { Send(level, event, text); },
                      [level, line] { cpLog(level, "Not announced, undone with its transaction: %s", line.c_str()); });
    return;
  }
  Send(level, event, text);
}

void Notify::Send(int level, Event event, const std::string& text) {
  std::string line = OneLine(text);
  Settings settings;
  if (!ReadSystemSettings(settings)) return;
  if (gNotifySending) return;
  gNotifySending = true;
  SendEmails(settings, level, event, text);
  SendSNMP(settings, level, event, line);
  gNotifySending = false;
}

void NotifyLog(int level, int event, const char* format, ...) {
  va_list args;
  va_start(args, format);
  cpString text;
  text.VConstruct(format, args);
  va_end(args);
  gNotify.Log(level, event, text);
}
