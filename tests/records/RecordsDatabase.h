#ifndef VANTREL_TESTS_RECORDS_RECORDSDATABASE_H
#define VANTREL_TESTS_RECORDS_RECORDSDATABASE_H

#include <string>

#include "base/cpConfig.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

// The records suites of the network records: the system's tables emptied
// before every test, with a credential key configured for the whole program
// (the key is read once per process, so it is set before any test runs).
class RecordsDatabase : public RecordsTest {
 public:
  static constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

  // Makes the server refuse to delete the table's rows whose mName is name,
  // until AllowDeletes: a failure in the middle of a record's delete.
  static void RefuseDeletes(const std::string& table, const std::string& name) {
    Query(
        "CREATE OR REPLACE FUNCTION refuse_delete() RETURNS trigger AS $$ BEGIN "
        "IF OLD.mName = TG_ARGV[0] THEN RAISE EXCEPTION 'refused'; END IF; RETURN OLD; END $$ LANGUAGE plpgsql");
    Query("CREATE TRIGGER refuse BEFORE DELETE ON " + table + " FOR EACH ROW EXECUTE FUNCTION refuse_delete('" +
          name + "')");
  }
  static void AllowDeletes(const std::string& table) { Query("DROP TRIGGER refuse ON " + table); }

 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Query(
        "TRUNCATE deploy_log, list_log, group_interface, group_device, group_group, groups, interface_overrides, "
        "device_overrides, trackers, interfaces, devices, lists, locks, auth_templates CASCADE");
  }

  static int SaveDevice(const std::string& name) {
    Device device;
    device.SetName(name);
    EXPECT_TRUE(Succeeded(device.Save()));
    return device.ID();
  }
  // A new interface of the device, as saved.
  static Interface SaveNamedInterface(int device, const std::string& name) {
    Interface iface;
    iface.SetParent(device);
    iface.SetName(name);
    EXPECT_TRUE(Succeeded(iface.Save()));
    return iface;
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
