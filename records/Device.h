#ifndef VANTREL_RECORDS_DEVICE_H
#define VANTREL_RECORDS_DEVICE_H

#include <optional>
#include <string>

#include "base/Result.h"
#include "base/cpStringArray.h"
#include "db/Schema.h"
#include "records/AdvancedOptions.h"
#include "records/AuthTemplate.h"
#include "records/RecordVersion.h"

class cpStringTable;

// Credential modes: where a session's login name and passwords come from.
enum DeviceAuthType { kAuthStatic = 0, kAuthGlobal = 1, kAuthPrompt = 2 };

// What the user typed for a device whose credentials are asked for each
// deployment. Held in memory only; never stored, logged or shown.
struct PromptedCredentials {
  std::string login;
  std::string password;
  std::string enable;
};

// One managed network device, a row of the devices table. Credentials are
// plain in memory, encrypted in the table, hidden from SchemaGet and never
// logged. Save and Delete each run in one (nested) transaction with
// everything that belongs to the device: its own list, lock row, interfaces,
// overrides, memberships and trackers.
class Device : public Schema {
 public:
  Device() {}
  ~Device() override {}

  Schema* Clone() override { return new Device(); }
  void EnumFields(cpStringArray& names) const override;
  Result Save() override;
  std::optional<std::string> SchemaGet(const std::string& name) override;
  Result SchemaSet(const std::string& name, const std::string& value) override;
  Result Load(int id) override;
  using Schema::Load;
  const char* Table() const override { return "devices"; }
  Result Delete();

  // The stored version the record holds (RecordVersion): as loaded, or as
  // its last save wrote it.
  double Version() const { return mVersion.Get(); }
  // The fields about to be set are an edit of that version, as a form
  // showed it: refused at once, or by the next save, when the device was
  // saved since (RecordVersion::EditOf).
  Result EditOfVersion(double version) { return mVersion.EditOf(version, "Device", mName); }

  // Descriptor names; an index out of range gives the nearest entry.
  static const char* GetTypeDesc(int type);
  static const char* GetProtoDesc(int proto);
  static const char* GetAuthDesc(int mode);

  const std::string& Name() const { return mName; }
  const std::string& Address() const { return mAddress; }
  int Type() const { return mType; }
  int Proto() const { return mProto; }
  int List() const { return mList; }
  int AuthType() const { return mAuthType; }
  const std::string& TrackerInterval() const { return mTrackerInterval; }
  const std::string& Timeout() const { return mTimeout; }
  [[nodiscard]] bool UseObjectGroups() const { return mUseObjectGroups; }
  const std::string& LocalLoginName() const { return mLoginName; }
  const std::string& LocalPassword() const { return mPassword; }
  const std::string& LocalEnablePass() const { return mEnablePass; }
  // The credentials in use: in mode Global those of the "defaults" template,
  // read from the database on every call; otherwise the local ones.
  std::string LoginName();
  std::string Password();
  std::string EnablePass();
  [[nodiscard]] bool IsRoot() { return LoginName() == "root"; }

  // A leading "/" is dropped (one only).
  void SetName(const std::string& name);
  void SetAddress(const std::string& address) { mAddress = address; }
  void SetLoginName(const std::string& name) { mLoginName = name; }
  void SetPassword(const std::string& password) { mPassword = password; }
  void SetEnablePass(const std::string& password) { mEnablePass = password; }
  // Clamped to the descriptor tables.
  void SetType(int type);
  void SetProto(int proto);
  void SetAuthType(int mode);
  void SetList(int list) { mList = list; }
  void SetUseObjectGroups(bool use) { mUseObjectGroups = use; }
  void SetLastTrackerCheck(double when) { mLastTrackerCheck = when; }
  // Human durations; empty or unreadable texts are ignored, and a duration
  // under the minimum (10 min, 1 min) stores the minimum's text.
  void SetTrackerInterval(const std::string& text);
  void SetTimeout(const std::string& text);
  long TimeoutSecs() const;
  // Whether the change tracker should check the device now.
  [[nodiscard]] bool IsTrackerCheckDue() const;
  [[nodiscard]] bool IsTrackerCheckDue(time_t now) const { return IsTrackerCheckDue(now, 0); }
  // After checks in a row that could not reach the device the next comes
  // sooner: a minute after the first failure, twice as long after each
  // further one, never later than the interval.
  [[nodiscard]] bool IsTrackerCheckDue(time_t now, int failedChecks) const;

  // Advanced options: the stored text and its parsed form.
  void SetAdvanced(const std::string& text);
  const cpConfig& GetAdvanced() const { return mAdvanced.Config(); }
  // The text; an empty one becomes the type's default first.
  const std::string& Advanced();
  std::string AdvancedDefault() const;
  std::string TargetAdvancedDefault() const;

  // The device tables of the list pages: id, name, type, address, list.
  static Result CountFilteredTable(int& count, const std::string& pattern);
  static Result LoadFilteredTable(cpStringTable& out, const std::string& pattern, unsigned count, unsigned offset,
                                  bool typeNames);
  static Result LoadTable(cpStringTable& out, bool typeNames);

  // The folder part of the name down to a depth of "/" levels.
  std::string GetPath(int depth) const;

 private:
  Result SaveRow(double& version);
  Result TextsFit();
  Result DeleteInterfaces();
  Result DeleteRows();
  std::string Credential(const std::string& local, const std::string& (AuthTemplate::*global)() const);

  std::string mName;
  std::string mAddress;
  std::string mLoginName;
  std::string mPassword;
  std::string mEnablePass;
  AdvancedOptions mAdvanced;
  int mType = 0;
  int mProto = 0;
  int mList = -1;
  std::string mTrackerInterval = "30 min";
  std::string mTimeout = "5 min";
  double mLastTrackerCheck = 0.0;
  int mAuthType = kAuthStatic;
  AuthTemplate mGlobalAuth;
  bool mUseObjectGroups = false;
  RecordVersion mVersion;
};

#endif
