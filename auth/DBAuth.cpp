#include "auth/DBAuth.h"

#include <new>

#include "auth/AuthClock.h"
#include "base/FieldCrypt.h"
#include "base/cpLog.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/LoginState.h"
#include "records/Notify.h"

namespace {

constexpr char kTable[] = "user_auth";
constexpr char kByName[] = "LOWER(mName), id";

// Only the name goes into SQL text; every stored value is bound.
std::string NameCondition(const std::string& name) { return std::string("mName='") + EscapeField(name) + "'"; }

// Account changes are audited under the login that made them.
void NotifyAccount(NotifyEvent event, const char* format, const std::string& name) {
  NotifyLog(6, event, format, name.c_str(), GetCurrentLoginName());
}

DBConn* Connect() { return DatabaseConnect().IsOk() ? DatabaseConnObj() : nullptr; }

}  // namespace

DBAuth::DBAuth() { mTable.SetWidth(3); }

DBAuth::~DBAuth() {}

void DBAuth::ForgetCache() {
  mTable.clear();
  mLoaded = false;
}

bool DBAuth::GetRecord(std::string& password, std::string& commands, const std::string& name) {
  if (!AccountNameValid(name)) return false;
  if (mLoaded) {
    for (uint32_t row = 0; row < mTable.Height(); ++row) {
      if (name != mTable.Get(0, row)) continue;
      password = mTable.Get(1, row);
      commands = mTable.Get(2, row);
      return true;
    }
    return false;
  }
  DBConn* conn = Connect();
  cpStringTable rows;
  if (conn == nullptr || !conn->Select(rows, kTable, "mPassword, mCommands", NameCondition(name), "id", 1, 0).IsOk() ||
      rows.Height() == 0)
    return false;
  password = rows.Get(0, 0);
  commands = rows.Get(1, 0);
  return true;
}

bool DBAuth::AccountExists(const std::string& name) {
  std::string password, commands;
  return GetRecord(password, commands, name);
}

std::string DBAuth::GetUserExtra(const std::string& name) {
  std::string password, commands;
  return GetRecord(password, commands, name) ? commands : "";
}

bool DBAuth::GetUserList(cpStringArray& names) {
  names.clear();
  if (mLoaded) return mTable.GetColumn(names, 0);
  DBConn* conn = Connect();
  cpStringTable rows;
  if (conn == nullptr || !conn->Select(rows, kTable, "mName", "", kByName, 0, 0).IsOk()) return false;
  return names.PushCopy(rows);
}

bool DBAuth::CreateAccount(const std::string& name, const std::string& password, const std::string& extra) {
  if (!AccountNameValid(name) || AccountExists(name)) return false;
  std::string hash = GenCrypt(password);
  DBConn* conn = Connect();
  if (hash.empty() || conn == nullptr) return false;
  cpStringArray values;
  values.PushCopy(name);
  values.PushCopy(hash);
  values.PushCopy(extra);
  int id = 0;
  bool ok = conn->Insert(id, kTable, "mName, mPassword, mCommands", values).IsOk();
  ForgetCache();
  if (ok) NotifyAccount(kNotifyUserCreated, "New user \"%s\" created by %s", name);
  return ok;
}

bool DBAuth::DeleteAccount(const std::string& name) {
  DBConn* conn = AccountNameValid(name) ? Connect() : nullptr;
  if (conn == nullptr) return false;
  bool ok = conn->DeleteWhere(kTable, NameCondition(name)).IsOk();
  ForgetCache();
  if (ok) NotifyAccount(kNotifyUserDeleted, "User \"%s\" deleted by %s", name);
  return ok;
}

bool DBAuth::ResetPassword(const std::string& name, const std::string& password) {
  if (!AccountNameValid(name)) return false;
  std::string hash = GenCrypt(password);
  DBConn* conn = Connect();
  if (hash.empty() || conn == nullptr) return false;
  cpStringArray values;
  values.PushCopy(hash);
  bool ok = conn->Update(kTable, "mPassword", values, NameCondition(name)).IsOk();
  ForgetCache();
  return ok;
}

bool DBAuth::SetUserExtra(const std::string& name, const std::string& extra) {
  DBConn* conn = AccountNameValid(name) ? Connect() : nullptr;
  if (conn == nullptr) return false;
  cpStringArray values;
  values.PushCopy(extra);
  bool ok = conn->Update(kTable, "mCommands", values, NameCondition(name)).IsOk();
  ForgetCache();
  if (ok) NotifyAccount(kNotifyUserModified, "User \"%s\" modified by %s", name);
  return ok;
}

bool DBAuth::LoadAll() {
  ForgetCache();
  DBConn* conn = Connect();
  if (conn == nullptr) return false;
  mLoaded = conn->Select(mTable, kTable, "mName, mPassword, mCommands", "", kByName, 0, 0).IsOk();
  if (!mLoaded) {
    mTable.clear();
    return false;
  }
  mLoadTime = AuthNow();
  return true;
}

bool DbLoadCallback(cpStringTable& table, void** data) {
  if (*data == nullptr) *data = new (std::nothrow) DBAuth;
  DBAuth* accounts = static_cast<DBAuth*>(*data);
  if (accounts == nullptr) return false;
  // Every check reads the accounts as they stand, so a deleted account or a
  // changed right counts at once. A failed read is tried once more on a fresh
  // connection: the kept one may have been closed by the server.
  if (!accounts->LoadAll()) {
    gDBSession.Finish();
    if (!accounts->LoadAll()) return false;
  }
  table = accounts->GetAllData();
  return true;
}
