#ifndef VANTREL_RECORDS_NOTIFY_H
#define VANTREL_RECORDS_NOTIFY_H

#include <string>

#include "base/Result.h"

class Settings;
class cpConfig;
class cpStringArray;

// Notification events named by the list storage and the account stores.
enum NotifyEvent {
  kNotifyNone = 0,
  kNotifyACLModified = 1,
  kNotifyACLCreated = 2,
  kNotifyACLDeleted = 3,
  kNotifyACLEntryExpired = 4,
  kNotifySyncStarted = 5,
  kNotifySyncFinished = 6,
  kNotifySyncFailed = 7,
  kNotifyUserModified = 8,
  kNotifyUserCreated = 9,
  kNotifyUserDeleted = 10,
  kNotifyDeviceModified = 11,
  kNotifyDeviceCreated = 12,
  kNotifyDeviceDeleted = 13,
  kNotifyInterfaceModified = 14,
  kNotifyInterfaceCreated = 15,
  kNotifyInterfaceDeleted = 16,
  kNotifyGroupModified = 17,
  kNotifyGroupCreated = 18,
  kNotifyGroupDeleted = 19,
  kNotifyNetworkModified = 20,
  kNotifyNetworkCreated = 21,
  kNotifyNetworkDeleted = 22,
  kNotifyServiceModified = 23,
  kNotifyServiceCreated = 24,
  kNotifyServiceDeleted = 25,
  kNotifyScheduleModified = 26,
  kNotifyScheduleCreated = 27,
  kNotifyScheduleDeleted = 28,
  kNotifyTrackerModified = 29,
  kNotifyTrackerCreated = 30,
  kNotifyTrackerDeleted = 31,
};

// Audit events: each goes to the program log and, unless it is debug output,
// by mail and SNMP trap as the system settings ("system settings" row of
// user_pref) choose per event. Nothing here fails the caller's operation:
// every channel that cannot deliver logs why and gives up.
class Notify {
 public:
  typedef int Event;

  virtual ~Notify() {}

  // Logs the text with its line breaks as blanks; below debug (7) mails the
  // text as it is and traps the one-line form.
  void Log(int level, Event event, const std::string& text);
  void SendEmails(const Settings& settings, int level, Event event, const std::string& text);
  void SendSNMP(const Settings& settings, int level, Event event, const std::string& text);

  // The recipient list of a settings record: EmailNotificationList split at
  // ",", each item trimmed, empty items dropped.
  static bool GetEmailAddresses(cpStringArray& out, const cpConfig& settings);
  // Adds the valid addresses of a "," or ";" separated input; the list stays
  // sorted and free of duplicates. Ok when it changed; otherwise refused,
  // naming an invalid address or saying nothing could be added. Only the
  // record in memory changes: the caller saves it.
  static Result AddEmailAddress(cpConfig& settings, const std::string& input);
  static bool RemoveEmailAddress(cpConfig& settings, const std::string& address);
  // Mails the test message to one address; true when sendmail took it.
  static bool TestEmailAddress(const std::string& address);

  // "ACL Modified" ... "Tracker Deleted"; "Other Event" for any other code.
  static const char* EventName(Event event);
  // The settings key of an event's own switch: "Event" and the code.
  static std::string EventSettingName(Event event);
  // Codes 0 to 31; code 0 has no event.
  static int NEvents() { return 32; }
  // Every event on.
  static int EventSettingsDefault() { return -1; }

 private:
  // Reads the system settings and sends the channels they choose.
  void Send(int level, Event event, const std::string& text);
  // Bit (event AND 31) of the settings' mask under key; every bit by default.
  static bool EventOn(const cpConfig& settings, const char* key, Event event);
};

extern Notify gNotify;
// Set while Notify::Log sends, so an event raised by the sending itself is
// only logged.
extern bool gNotifySending;

// Formats the message printf-style and hands it to gNotify.Log.
void NotifyLog(int level, int event, const char* format, ...) __attribute__((format(printf, 3, 4)));

#endif
