#ifndef VANTREL_RECORDS_TRACKER_H
#define VANTREL_RECORDS_TRACKER_H

#include <map>
#include <optional>
#include <string>

#include "db/Schema.h"

// A change tracker, one row of trackers: the stored list that follows the
// access list of that name on a device. The change tracker daemon re-imports
// the device's list into the stored one whenever the device's tracker
// interval has passed. The list and device names come with Load (for the
// pages and log lines); only the remote name, list and device are stored.
class Tracker : public Schema {
 public:
  Tracker() {}
  ~Tracker() override {}

  Schema* Clone() override { return new Tracker(); }
  void EnumFields(cpStringArray& names) const override;
  // A new tracker needs a device; with no list yet it first creates an empty
  // list named ListName().
  Result Save() override;
  std::optional<std::string> SchemaGet(const std::string& name) override;
  // Only the remote name can be set by name: list and device are fixed.
  Result SchemaSet(const std::string& name, const std::string& value) override;
  // An id of 0 or less names no tracker and loads nothing.
  Result Load(int id) override;
  using Schema::Load;
  const char* Table() const override { return "trackers"; }

  // "<list> is tracking <remote>", with " on Device: <device>" when asked.
  std::string Title(bool withDevice) const;

  const std::string& RemoteName() const { return mRemoteName; }
  const std::string& ListName() const { return mListName; }
  const std::string& DeviceName() const { return mDeviceName; }
  int List() const { return mList; }
  int Device() const { return mDevice; }
  void SetRemoteName(const std::string& name) { mRemoteName = name; }
  void SetListName(const std::string& name) { mListName = name; }
  void SetList(int id) { mList = id; }
  void SetDevice(int id) { mDevice = id; }

 private:
  std::string mRemoteName;
  int mDevice = -1;
  int mList = -1;
  std::string mListName;
  std::string mDeviceName;
};

// How the change tracker last fared with a device (columns of devices): the
// checks in a row that could not reach it, 0 once it is reached, and the
// newest one's reason.
struct TrackerReach {
  int failures = 0;
  std::string reason;
};
Result LoadTrackerReach(int deviceId, TrackerReach& reach);
// The devices that the newest check could not reach, by id.
Result LoadUnreachedDevices(std::map<int, TrackerReach>& reaches);
// The reason is cut to the column's 511 characters.
Result StoreTrackerReach(int deviceId, const TrackerReach& reach);

#endif
