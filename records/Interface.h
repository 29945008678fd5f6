#ifndef VANTREL_RECORDS_INTERFACE_H
#define VANTREL_RECORDS_INTERFACE_H

#include <optional>
#include <string>

#include "base/Result.h"
#include "base/cpStringTable.h"
#include "db/Schema.h"
#include "records/AdvancedOptions.h"
#include "records/RecordVersion.h"

class AppList;
class cpStringArray;

// The deployment status of an interface.
enum InterfaceStatus {
  kStatusSuccess = 0,
  kStatusOutOfSync = 1,
  kStatusInProgress = 2,
  kStatusFailed = 3,
  kStatusNeverSynchronized = 4,
  kStatusNeedsApproval = 5,
};

// Directions of traffic a list filters.
enum InterfaceDirection { kDirectionIn = 0, kDirectionOut = 1, kDirectionBoth = 2 };

// An interface (target): the place on a device a list is deployed to, one
// row of the interfaces table. It owns one list of kind Interface, created by
// its first save. The deployment status is computed once per object from the
// deployment log and the status daemon.
class Interface : public Schema {
 public:
  Interface() {}
  ~Interface() override {}

  Schema* Clone() override { return new Interface(); }
  // Appends the field names (without clearing the array first).
  void EnumFields(cpStringArray& names) const override;
  Result Save() override;
  std::optional<std::string> SchemaGet(const std::string& name) override;
  Result SchemaSet(const std::string& name, const std::string& value) override;
  Result Load(int id) override;
  using Schema::Load;
  const char* Table() const override { return "interfaces"; }
  void InfoTableHeadings(cpStringArray& out) const override;
  std::string InfoTableFields() const override { return "id, mName, mParent, mList"; }
  // Removes the interface with its overrides, memberships and lock row and
  // marks its list deleted; runs inside the caller's transaction if any.
  Result Delete();

  // The stored version the record holds (RecordVersion): as loaded, or as
  // its last save wrote it.
  double Version() const { return mVersion.Get(); }
  // The fields about to be set are an edit of that version, as a form
  // showed it: refused at once, or by the next save, when the interface was
  // saved since (RecordVersion::EditOf).
  Result EditOfVersion(double version) { return mVersion.EditOf(version, "Interface", mName); }

  const std::string& GetName() const { return mName; }
  const std::string& Filters() const { return mFilternames; }
  const std::string& GetInterfaces() const { return mInterfacenames; }
  const std::string& Script() const { return mScript; }
  const std::string& LastFilter() const { return mLastFilter; }
  const std::string& VirtualDevice() const { return mVirtualDevice; }
  int GetParent() const { return mParent; }
  int List() const { return mList; }
  int Direction() const { return mDirection; }
  [[nodiscard]] bool V6Flag() const { return mV6Flag; }
  [[nodiscard]] bool Extended() const { return mExtended; }
  [[nodiscard]] bool RemarksFlag() const { return mRemarksFlag; }
  [[nodiscard]] bool HasVirtualDevice() const { return !mVirtualDevice.empty(); }
  double StartTime() const { return mStartTime; }
  double FinishTime() const { return mFinishTime; }
  const std::string& Advanced() const { return mAdvanced.Text(); }
  const cpConfig& GetAdvanced() const { return mAdvanced.Config(); }
  // The names of the texts split at "," and ";", trimmed, empty ones dropped;
  // an interface name given again is dropped too.
  void Filters(cpStringArray& out) const;
  void GetInterfaces(cpStringArray& out) const;
  // The filter name for the next deployment: the one after the last filter
  // used, wrapping to the first; empty without filter names.
  std::string NextFilter() const;
  void SetName(const std::string& name) { mName = name; }
  void SetFilters(const std::string& names) { mFilternames = names; }
  void SetInterfaces(const std::string& names) { mInterfacenames = names; }
  void SetScript(const std::string& script) { mScript = script; }
  void SetLastFilter(const std::string& name) { mLastFilter = name; }
  void SetVirtualDevice(const std::string& name);
  void SetParent(int device) { mParent = device; }
  void SetList(int list) { mList = list; }
  // Values other than 0, 1 and 2 are ignored.
  void SetDirection(int direction);
  void SetV6Flag(bool on) { mV6Flag = on; }
  void SetExtended(bool on) { mExtended = on; }
  void SetRemarksFlag(bool on) { mRemarksFlag = on; }
  void SetStartTime(double when) { mStartTime = when; }
  void SetFinishTime(double when) { mFinishTime = when; }
  void SetAdvanced(const std::string& text) { mAdvanced.Set(text, mName); }

  int Status();
  [[nodiscard]] bool IsSynchronized() { return Status() == kStatusSuccess; }
  [[nodiscard]] bool IsInProgress() { return Status() == kStatusInProgress; }
  [[nodiscard]] bool HasFailed() { return Status() == kStatusFailed; }
  [[nodiscard]] bool IsAwaitingApproval() { return Status() == kStatusNeedsApproval; }
  static const char* StatusString(int code);
  // The newest change time of the list and its dependencies, and the lists
  // among them awaiting approval, asked of the status daemon once.
  double GetDaemonListTime();
  const cpStringTable& GetNeedApproved();

  // Interfaces of a device (-1: of every device) matching a search pattern:
  // id, name, device name, device id, device credential mode, virtual
  // device, list id.
  static Result CountFilteredTable(int& count, const std::string& pattern, int device);
  static Result LoadFilteredTable(cpStringTable& rows, const std::string& pattern, int device, unsigned count,
                                  unsigned start);
  static Result LoadTable(cpStringTable& rows, int device);

 private:
  // The read-write text field of a schema name; null for any other name.
  std::string* TextField(const std::string& name);
  Result TextsFit();
  Result SaveNew(const cpStringArray& values);
  Result AnnounceNew();
  Result DeleteRows();
  int ComputeStatus();

  std::string mName;
  std::string mFilternames;
  std::string mScript;
  std::string mInterfacenames;
  std::string mLastFilter;
  std::string mVirtualDevice;
  int mParent = 0;
  int mList = -1;
  bool mV6Flag = false;
  int mDirection = kDirectionBoth;
  bool mExtended = true;
  bool mRemarksFlag = true;
  int mStatusCode = kStatusNeverSynchronized;
  bool mStatusDone = false;
  double mListTime = 0.0;
  double mListTimeFetched = 0.0;
  cpStringTable mNeedApprovalLists;
  double mStartTime = 0.0;
  double mFinishTime = 0.0;
  AdvancedOptions mAdvanced;
  RecordVersion mVersion;
};

#endif
