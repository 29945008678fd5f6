/*
 * Carries one credential record between four strings in memory, the schema's field names and a
 * database row. Reads and writes by name share one lookup, so both accept the same names, but a
 * read gives a mask in place of either password. Load decrypts the two passwords and Save encrypts
 * them. LoadGlobalAuth finds only the row's id by name and leaves the reading to Load.
 */
#include "records/AuthTemplate.h"

#include "base/FieldCrypt.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/RecordRow.h"

namespace {

const char* const kFields[] = {"name", "loginname", "password", "enablepass"};

}  // namespace

void AuthTemplate::EnumFields(cpStringArray& names) const {
  names.clear();
  for (const char* field : kFields) names.push_back(field);
}

// Pairs kFields with the members by position, so both lists must keep the same order and length:
// "password" matches at index 2 and gives &mPassword.
std::string* AuthTemplate::Field(const std::string& name) {
  std::string* fields[] = {&mName, &mLoginName, &mPassword, &mEnablePass};
  for (size_t i = 0; i < sizeof(kFields) / sizeof(kFields[0]); i++) {
    if (name == kFields[i]) return fields[i];
  }
  return nullptr;
}

std::optional<std::string> AuthTemplate::SchemaGet(const std::string& name) {
  std::string* field = Field(name);
  if (field == nullptr) return std::nullopt;
  // Tested by address, so the mask follows the member itself, whatever its schema name.
  if (field == &mPassword || field == &mEnablePass) return kHiddenSecret;
  return *field;
}

Result AuthTemplate::SchemaSet(const std::string& name, const std::string& value) {
  std::string* field = Field(name);
  if (field == nullptr) return Result::Refused("No such field");
  *field = value;
  return Result::Ok();
}

void AuthTemplate::LoadGlobalAuth() {
  if (!DatabaseConnect().IsOk()) return;
  // Two first saves at once leave two rows: the oldest is the one read, so
  // it is also the one every save updates, and a save is read back.
  cpStringTable rows;
  if (DatabaseConnObj()->Select(rows, Table(), "id", "mName='defaults'", "id", 1, 0).IsOk() && rows.Height() > 0 &&
      !Load(rows.toi(0, 0)).IsOk())
    cpWarning("The default authentication could not be read: %s", DatabaseConnObj()->ErrorMsg().c_str());
  // Set even when no row was found or Load failed, so that a later Save writes a row the select
  // above can find.
  mName = "defaults";
}

Result AuthTemplate::Load(int id) {
  cpLog(7, "LoadAuthTemplate %d", id);
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  cpStringTable rows;
  const char* columns = "mName, mLoginName, mPassword, mEnablePass";
  Result selected = SelectRecordRow(rows, Table(), columns, id, nullptr, "authtemplate");
  if (!selected.IsOk()) {
    return selected;
  }
  // Reached only after a successful select, so a failed one leaves the id and all four strings as
  // they were.
  SetID(id);
  mName = rows.Get(0, 0);
  mLoginName = rows.Get(1, 0);
  mPassword = DecryptField(rows.Get(2, 0));
  mEnablePass = DecryptField(rows.Get(3, 0));
  cpLog(7, "LoadAuthTemplate %s", mLoginName.c_str());
  return Result::Ok();
}

Result AuthTemplate::Save() {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  cpLog(7, "SaveAuthTemplate %d", ID());
  DBConn* db = DatabaseConnObj();
  cpStringArray values;
  for (const std::string& value : {mName, mLoginName, EncryptField(mPassword), EncryptField(mEnablePass)}) {
    values.push_back(value);
  }
  const char* fields = "mName, mLoginName, mPassword, mEnablePass";
  // Kept from before the write, because the message after SetID must still tell an insert from an
  // update.
  bool created = New();
  int id = ID();
  bool ok = created ? db->Insert(id, Table(), fields, values).IsOk() : db->Update(Table(), fields, values, id).IsOk();
  if (!ok) return ConnectionFailure();
  SetID(id);
  NotifyLog(6, kNotifyNone, created ? "New auth_template \"%s\" id %d created by %s" : "auth_template \"%s\" id %d modified by %s",
            mName.c_str(), id, GetCurrentLoginName());
  return Result::Ok();
}
