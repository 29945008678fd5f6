#ifndef VANTREL_RECORDS_RECORDVERSION_H
#define VANTREL_RECORDS_RECORDVERSION_H

#include <optional>
#include <string>

#include "base/Result.h"

// The version of a stored device or interface: the modification time of its
// row (mMTime), which every save of the record writes.
class RecordVersion {
 public:
  // The version as loaded, or as the record's last save wrote it (0 for a
  // row that never had one). A load ends any edit (EditOf).
  double Get() const { return mVersion; }
  void Loaded(double version);

  // The record's fields become an edit of the version a form showed. A
  // conflict, in the words of a list saved over a newer version, when the
  // record as loaded is at another one; otherwise the record's next save is
  // refused the same way, storing nothing, should the stored row move on
  // before it. kind and name name the record in the refusal.
  Result EditOf(double version, const char* kind, const std::string& name);

  // Inside an update's transaction: holds the row until the transaction
  // ends and gives the time the update writes as the new version. A row
  // that is gone is not found ("<kind> id <id> not found"); an edit of a
  // version other than the stored one is a conflict.
  Result Hold(const char* table, int id, const char* kind, double& next);

  // The save that wrote the version committed.
  void Saved(double version);

 private:
  double mVersion = 0.0;
  std::optional<double> mEdited;
};

#endif
