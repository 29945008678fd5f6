#include "db/DBDriver.h"

#include "base/cpStringTable.h"

DBDriver::DBDriver(const std::string& host, const std::string& database, const std::string& user,
                   const std::string& password)
    : mHost(host), mDatabase(database), mUser(user), mPass(password) {}

DBDriver::~DBDriver() {}

bool DBDriver::CheckForColumn(const std::string& table, const std::string& column) {
  cpStringTable scratch;
  return Select(scratch, table, column, "", "", 1, 0, false, true);
}

bool DBDriver::AddSequence(const std::string&) { return true; }

bool DBDriver::DropTable(const std::string& table) { return RunCommand("drop table if exists " + table + " cascade"); }
