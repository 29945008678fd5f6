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

bool Settings::ReadSettings(const std::string& name) {
  clear();
  mName = name.empty() ? kSystemSettings : name;
  // A document read again for another name (a daemon rendering pages for
  // several users) must not carry the former row's flags over.
  mReadOK = false;
  mRowExists = false;
  if (!DatabaseConnect().IsOk()) return false;
  cpStringTable rows;
  // The oldest row wins should an earlier version have stored two.
  if (!DatabaseConnObj()->Select(rows, kTable, "mData", NameCondition(mName), "id", 1, 0).IsOk()) return false;
  mReadOK = true;
  if (rows.Height() == 0) return true;
  mRowExists = true;
  cpBuffer text;
  if (!DBConn::UnescapeData(text, rows.Get(0, 0))) return false;
  return ReadConfigFileString(std::string(text.c_str(), text.length()));
}

bool Settings::SaveSettings() {
  if (!mReadOK) return false;
  if (!DatabaseConnect().IsOk()) return false;
  std::string text;
  WriteConfigToString(text);
  cpBuffer plain;
  plain = text;
  cpBuffer escaped;
  if (!DBConn::EscapeData(escaped, plain)) return false;
  std::string data(escaped.c_str(), escaped.length());
  if (!mRowExists) return InsertRow(data);
  cpStringArray values;
  values.PushCopy(data);
  return DatabaseConnObj()->Update(kTable, "mData", values, NameCondition(mName)).IsOk();
}

// A later save of the same document updates the row it inserted.
bool Settings::InsertRow(const std::string& data) {
  cpStringArray values;
  values.PushCopy(data);
  values.PushCopy(mName);
  int id = 0;
  if (!DatabaseConnObj()->Insert(id, kTable, "mData,mName", values).IsOk()) return false;
  mRowExists = true;
  return true;
}
