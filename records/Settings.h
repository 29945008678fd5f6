#ifndef VANTREL_RECORDS_SETTINGS_H
#define VANTREL_RECORDS_SETTINGS_H

#include <string>

#include "base/Result.h"
#include "base/cpConfig.h"

// A key=value document stored as one row of user_pref: a login name's
// preferences, or the system-wide notification settings in the row "system
// settings". Every cpConfig operation works on the document in memory; a
// save replaces the stored document as a whole.
class Settings : public cpConfig {
 public:
  Settings() {}

  // Loads the row of the name; the empty name means "system settings". A
  // missing row is no failure: the document stays empty, so every key reads
  // its default, and the first save inserts the row.
  Result ReadSettings(const std::string& name);
  // Writes the document back to its row. Refused unless a read has run: a
  // document that was never read would replace the stored one with nothing.
  Result SaveSettings();
  // The saves until the next read write only a row that exists: a document
  // without one is written by the same update, which finds no row.
  void SaveWithoutNewRow() { mNewRowAllowed = false; }

  const std::string& Name() const { return mName; }
  [[nodiscard]] bool ReadOK() const { return mReadOK; }
  [[nodiscard]] bool RowExists() const { return mRowExists; }

 private:
  Result InsertRow(const std::string& data);

  std::string mName;
  bool mReadOK = false;
  bool mRowExists = false;
  bool mNewRowAllowed = true;
};

// Whether a login name names a user's own row: not empty (which reads the
// system-wide row) and not "system settings" itself.
bool IsUserSettingsName(const std::string& login);

#endif
