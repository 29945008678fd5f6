/*
 * Fallbacks built on a driver's own Select and RunCommand, for drivers that do not override them.
 */
#include "db/DBDriver.h"

#include "base/cpStringTable.h"

DBDriver::DBDriver(const std::string& host, const std::string& database, const std::string& user,
                   const std::string& password)
    : mHost(host), mDatabase(database), mUser(user), mPass(password) {}

DBDriver::~DBDriver() {}

bool DBDriver::HasColumn(const std::string& table, const std::string& column) {
  cpStringTable scratch;
  // Only the statement's success counts, not its rows, so an empty table still answers true; no
  // row is locked.
  return Select(scratch, table, column, "", cpStringArray(), "", 1, 0, false, true).IsOk();
}

Result DBDriver::AddSequence(const std::string&) { return Result::Ok(); }

Result DBDriver::DropTable(const std::string& table) {
  return RunCommand("drop table if exists " + table + " cascade");
}
