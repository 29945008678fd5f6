#ifndef VANTREL_TESTS_RECORDS_RECORDSDATABASE_H
#define VANTREL_TESTS_RECORDS_RECORDSDATABASE_H

#include <string>

#include "base/cpConfig.h"
#include "tests/records/RecordsTest.h"

// The records suites of the network records: the system's tables emptied
// before every test, with a credential key configured for the whole program
// (the key is read once per process, so it is set before any test runs).
class RecordsDatabase : public RecordsTest {
 public:
  static constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Query(
        "TRUNCATE deploy_log, list_log, group_interface, group_device, group_group, groups, interface_overrides, "
        "device_overrides, trackers, interfaces, devices, lists, locks, auth_templates CASCADE");
  }

  // Inserts a row outside the code under test, with an id from the table's
  // sequence as the records take theirs; answers the id.
  static std::string Insert(const std::string& table, const std::string& columns, const std::string& values) {
    return Query("INSERT INTO " + table + " (id, " + columns + ") VALUES (nextval('" + table + "_seq'), " + values +
                 ") RETURNING id");
  }
};

// Sets the key before the first test of the program.
class CredentialKeyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gConfig.SetConfigValue("SensitiveDataEncryptKey", RecordsDatabase::kKey); }
};
inline ::testing::Environment* const gCredentialKeyEnvironment =
    ::testing::AddGlobalTestEnvironment(new CredentialKeyEnvironment);

#endif
