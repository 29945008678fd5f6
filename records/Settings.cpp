#include "records/Settings.h"

#include "base/FieldCrypt.h"
#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"

namespace {

const char kTable[] = "user_pref";
const char kSystemSettings[] = "system settings";

// Login names come from posted forms before anyone is logged in, so the name
// is quoted like any user text.
std::string NameCondition(const std::string& name) { return std::string("mName='") + EscapeField(name) + "'"; }

}  // namespace

bool IsUserSettingsName(const std::string& login) { return !login.empty() && login != kSystemSettings; }

Result Settings::ReadSettings(const std::string& name) {
  clear();
  mName = name.empty() ? kSystemSettings : name;
  // A document read again for another name (a daemon rendering pages for
  // several users) must not carry the former row's flags over.
  mReadOK = false;
  mRowExists = false;
  mNewRowAllowed = true;
  Result read = DatabaseConnect();
  cpStringTable rows;
  // The oldest row wins should an earlier version have stored two.
  if (read.IsOk()) read = DatabaseConnObj()->Select(rows, kTable, "mData", NameCondition(mName), "id", 1, 0);
  if (!read.IsOk()) return read;
  mReadOK = true;
  if (rows.Height() == 0) return read;
  mRowExists = true;
  cpBuffer text;
  if (DBConn::UnescapeData(text, rows.Get(0, 0)).IsOk() &&
      ReadConfigFileString(std::string(text.c_str(), text.length())))
    return read;
  return Result::Failed("The stored settings of " + mName + " do not read");
}

Result Settings::SaveSettings() {
  if (!mReadOK) return Result::Refused("The settings of " + mName + " were not read and are not saved");
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  std::string text;
  WriteConfigToString(text);
  cpBuffer plain;
  plain = text;
  cpBuffer escaped;
  if (!DBConn::EscapeData(escaped, plain).IsOk())
    return Result::Failed("The settings of " + mName + " could not be encoded");
  std::string data(escaped.c_str(), escaped.length());
  if (!mRowExists && mNewRowAllowed) return InsertRow(data);
  cpStringArray values;
  values.PushCopy(data);
  return DatabaseConnObj()->Update(kTable, "mData", values, NameCondition(mName));
}

// A later save of the same document updates the row it inserted.
Result Settings::InsertRow(const std::string& data) {
  cpStringArray values;
  values.PushCopy(data);
  values.PushCopy(mName);
  int id = 0;
  Result inserted = DatabaseConnObj()->Insert(id, kTable, "mData,mName", values);
  if (inserted.IsOk()) mRowExists = true;
  return inserted;
}
