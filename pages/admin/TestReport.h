#ifndef VANTREL_PAGES_ADMIN_TESTREPORT_H
#define VANTREL_PAGES_ADMIN_TESTREPORT_H

#include <optional>
#include <string>

#include "base/Result.h"
#include "base/cpNumberArray.h"
#include "db/Schema.h"

class AppList;
class cpStringArray;
class cpStringTable;

// A stored test report (table testreport): the test lists whose entries are
// checked and the lists they are checked against, each kept as list ids
// separated by ",". Running it judges every entry of every test list
// against every tested list (TestList) into a result table of five columns:
// test list title, "passed" or "failed", tested list title, explanation
// lines joined by line feeds, and the test entry ("N: text"); a run that cannot
// go on ends with an error row, its message in column 0.
class TestReport : public Schema {
 public:
  TestReport() {}
  ~TestReport() override {}

  Schema* Clone() override { return new TestReport(); }
  void EnumFields(cpStringArray& fields) const override;
  // Stores nothing when a member text holds anything but digits, commas and
  // blanks, and is refused saying so.
  Result Save() override;
  std::optional<std::string> SchemaGet(const std::string& field) override;
  Result SchemaSet(const std::string& field, const std::string& value) override;
  Result Load(int id) override;
  using Schema::Load;
  const char* Table() const override { return "testreport"; }

  const std::string& Name() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  const std::string& Tests() const { return mTests; }
  void SetTests(const std::string& ids) { mTests = ids; }
  const std::string& Lists() const { return mLists; }
  void SetLists(const std::string& ids) { mLists = ids; }
  int TestOption() const { return mTestOption; }
  void SetTestOption(int option);
  int ListOption() const { return mListOption; }
  void SetListOption(int option);

  // The ids of the member texts in order, duplicates kept; pieces that are
  // not whole numbers of an id's range (blanks around them aside) are skipped.
  void GetTests(cpNumberArray& ids) const { ReadIds(mTests, ids); }
  void GetLists(cpNumberArray& ids) const { ReadIds(mLists, ids); }

  Result Delete();
  // Id and name of every report (id -1) or of the one report, by name.
  static Result LoadTable(cpStringTable& table, int id);
  // True when every row could be produced; otherwise the last row is the
  // error that ended the run.
  bool RunTest(cpStringTable& results);

  // Whether a member text is one Save accepts.
  static bool ValidMembers(const std::string& ids);

 private:
  static void ReadIds(const std::string& text, cpNumberArray& ids);
  // The failed rows of one test list against one tested list; false when
  // the tested list cannot be loaded.
  bool RunAgainst(cpStringTable& results, const std::string& testTitle, AppList& tests, int listId,
                  bool& passed);

  std::string mName;
  std::string mLists;
  std::string mTests;
  int mListOption = 0;
  int mTestOption = 0;
};

#endif
