#ifndef VANTREL_AUTH_DBAUTH_H
#define VANTREL_AUTH_DBAUTH_H

#include <ctime>
#include <string>

#include "auth/PasswordFile.h"
#include "base/cpStringTable.h"

// The accounts of the table user_auth (name, password hash, allowed commands),
// behind the account-store interface of PasswordFile; the file part of the base
// class is not used. Without LoadAll every lookup asks the database; after it,
// lookups answer from the cached copy until the next change.
class DBAuth : public PasswordFile {
 public:
  DBAuth();
  ~DBAuth() override;

  std::string GetUserExtra(const std::string& name) override;
  bool AccountExists(const std::string& name) override;
  // Raises "User Created" (9), "User Deleted" (10) and "User Modified" (8)
  // when the statement succeeds; ResetPassword raises nothing.
  bool CreateAccount(const std::string& name, const std::string& password, const std::string& extra) override;
  bool DeleteAccount(const std::string& name) override;
  bool ResetPassword(const std::string& name, const std::string& password) override;
  bool SetUserExtra(const std::string& name, const std::string& extra) override;
  // Ordered by the lower-cased name.
  bool GetUserList(cpStringArray& names) override;

  // The first account row of the name: its hash and allowed commands.
  bool GetRecord(std::string& password, std::string& commands, const std::string& name);
  // Reads every row (name, hash, commands; ordered by the lower-cased name)
  // into the cache.
  bool LoadAll();
  const cpStringTable& GetAllData() const { return mTable; }

 private:
  void ForgetCache();

  cpStringTable mTable;
  bool mLoaded = false;
  time_t mLoadTime = 0;
};

// The loader of the database credential checks (see SetDbLoadCallback): keeps
// its DBAuth behind *data, reloads it at every call and copies it into table.
bool DbLoadCallback(cpStringTable& table, void** data);

#endif
