#ifndef VANTREL_TESTS_PAGES_ADMIN_ADMINPAGESTEST_H
#define VANTREL_TESTS_PAGES_ADMIN_ADMINPAGESTEST_H

#include <set>
#include <string>

#include "base/cpConfig.h"
#include "db/DBSession.h"
#include "pages/admin/AdminPages.h"
#include "records/LoginState.h"
#include "records/Settings.h"
#include "tests/base/ResultAssert.h"
#include "tests/deploy/DeployTest.h"
#include "tests/pages/common/PageRowsTest.h"

// Requests to the administration pages through their rows (so with the
// dispatcher's token and rights checks), as alice with every right on
// "admin", on emptied account and settings tables; the main configuration
// is put back after each test.
class AdminPagesTest : public PageRequests {
 protected:
  void SetUp() override {
    PageRequests::SetUp();
    mSavedConfig = gConfig;
    Query("TRUNCATE user_auth, user_pref");
    Grant({"read admin", "write admin"});
  }
  void TearDown() override {
    gConfig = mSavedConfig;
    PageRequests::TearDown();
  }

  // The page of the row name for the query (after "page=name") and the
  // posted form; a non-empty form carries the request token.
  static std::string Page(const std::string& name, const std::string& query, const std::string& form) {
    static std::string sName;
    sName = name;
    std::string post = form.empty() ? "" : form + "&csrf_token=" + kToken;
    return Request([] { RunRowOf(AdminPageRows(), sName); }, "page=" + name + (query.empty() ? "" : "&" + query),
                   post);
  }

  static bool Has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

  // One setting of a stored settings record; "<none>" when it has none.
  static std::string Stored(const std::string& record, const std::string& key) {
    Settings settings;
    EXPECT_TRUE(Succeeded(settings.ReadSettings(record)));
    return settings.GetConfigValue(key, "<none>");
  }
  static void Store(const std::string& record, const std::string& lines) {
    Settings settings;
    ASSERT_TRUE(Succeeded(settings.ReadSettings(record)));
    settings.ReadConfigFileString(lines);
    ASSERT_TRUE(Succeeded(settings.SaveSettings()));
  }

  // Makes the server refuse every write of the table until AllowWrites.
  static void RefuseWrites(const std::string& table) {
    Query("CREATE OR REPLACE FUNCTION refuse_write() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
          "LANGUAGE plpgsql");
    Query("CREATE TRIGGER refuse_write BEFORE INSERT OR UPDATE ON " + table +
          " FOR EACH ROW EXECUTE FUNCTION refuse_write()");
  }
  static void AllowWrites(const std::string& table) { Query("DROP TRIGGER refuse_write ON " + table); }

  cpConfig mSavedConfig;
};

#endif
