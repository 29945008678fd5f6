#include "pages/admin/TestReport.h"

#include <climits>
#include <string>

#include "acl/ACLEntry.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "pages/admin/TestList.h"
#include "pages/lists/WholeNumber.h"
#include "records/AppList.h"
#include "records/FieldText.h"
#include "records/ListLookup.h"
#include "records/LoginState.h"
#include "records/RecordRow.h"
#include "records/Notify.h"

namespace {

const char kColumns[] = "mName, mTestOption, mListOption, mTests, mLists";
const char kBlanks[] = " \t\r\n";
enum { kResultColumns = 5 };

int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

void AddRow(cpStringTable& results, const std::string& c0, const std::string& c1, const std::string& c2,
            const std::string& c3, const std::string& c4) {
  for (const std::string* cell : {&c0, &c1, &c2, &c3, &c4}) results.PushCopy(*cell);
}

void AddError(cpStringTable& results, const std::string& message) { AddRow(results, message, "", "", "", ""); }

// A list of the run, or the error row that ends it.
bool LoadForRun(AppList& list, int id, cpStringTable& results) {
  if (list.Load(id).IsOk()) return true;
  AddError(results, "The list id " + std::to_string(id) + " of the test report could not be loaded");
  return false;
}

// A tested list as a deployment of it reads it: an interface list with the
// network overrides of its interface and device, which the plain load leaves
// out. A deleted list, which a report may still name, is read as stored; an
// interface list that no interface holds has no overrides.
bool LoadTestedForRun(AppList& list, int id, cpStringTable& results) {
  if (!LoadForRun(list, id, results)) return false;
  if (list.GetListType() != ACLListInterface || list.GetDeleted()) return true;
  const Result read = list.LoadNormal(id);
  if (read.IsOk() || read.GetCode() == Result::Code::kNotFound) return true;
  AddError(results, "The list id " + std::to_string(id) + " of the test report could not be loaded");
  return false;
}

// Logs that the reports could not be read and answers why.
Result LoadFailure() {
  DBConn* db = DatabaseConnObj();
  NotifyLog(7, kNotifyNone, "could not test report info");
  return Result::Failed("Could not load test report info from database: " + (db != nullptr ? db->ErrorMsg() : ""));
}

}  // namespace

void TestReport::EnumFields(cpStringArray& fields) const {
  fields.clear();
  fields.push_back("name");
}

std::optional<std::string> TestReport::SchemaGet(const std::string& field) {
  if (field == "name") return mName;
  return std::nullopt;
}

Result TestReport::SchemaSet(const std::string& field, const std::string& value) {
  if (field != "name") return Result::Refused("No such field");
  mName = value;
  return Result::Ok();
}

void TestReport::SetTestOption(int option) { mTestOption = Clamp(option, 0, 1); }

void TestReport::SetListOption(int option) { mListOption = Clamp(option, 0, 2); }

void TestReport::ReadIds(const std::string& text, cpNumberArray& ids) {
  ids.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = text.substr(start, comma - start);
    size_t first = piece.find_first_not_of(kBlanks);
    long id = 0;
    if (first != std::string::npos) {
      piece = piece.substr(first, piece.find_last_not_of(kBlanks) - first + 1);
      // Beyond an id's range the number names no list; cut, it would name another.
      if (ReadWholeNumber(piece.c_str(), id) && id >= INT_MIN && id <= INT_MAX) ids.Push(static_cast<int>(id));
    }
    start = comma + 1;
  }
}

bool TestReport::ValidMembers(const std::string& ids) {
  return ids.find_first_not_of("0123456789, ") == std::string::npos;
}

Result TestReport::Load(int id) {
  cpDebug("LoadTestReport %d", id);
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  cpStringTable rows;
  DBConn* db = DatabaseConnObj();
  Result loaded = db->Select(rows, Table(), std::string("id, ") + kColumns, "id=" + std::to_string(id), "", 0, 0);
  if (!loaded.IsOk()) loaded = LoadFailure();
  if (loaded.IsOk() && rows.Height() == 0) loaded = Result::NotFound("Unable to load test report id " + std::to_string(id));
  if (!loaded.IsOk()) {
    gNotify.Log(3, kNotifyNone, "Unable to load test report id " + std::to_string(id) + ": " + db->ErrorMsg());
    return loaded;
  }
  SetID(id);
  mName = rows.Get(1, 0);
  SetTestOption(rows.toi(2, 0));
  SetListOption(rows.toi(3, 0));
  mTests = rows.Get(4, 0);
  mLists = rows.Get(5, 0);
  return Result::Ok();
}

Result TestReport::Save() {
  cpDebug("Load TestReport %d", ID());
  // Only ids reach the table: what the report pages read back is what ran.
  Result fits = ValidMembers(mTests) && ValidMembers(mLists)
                    ? CheckFieldTexts({{"Test Report Name", mName, kNameColumnWidth, false}})
                    : Result::Refused("The tests and lists of a test report must be list ids separated by commas.");
  if (!fits.IsOk()) return fits;
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  DBConn* db = DatabaseConnObj();
  cpStringArray values;
  for (const std::string& value :
       {mName, std::to_string(mTestOption), std::to_string(mListOption), mTests, mLists}) {
    values.push_back(value);
  }
  const bool created = ID() <= 0;
  int id = ID();
  Result stored = created ? db->Insert(id, Table(), kColumns, values)
                          : UpdateRecordRow(Table(), kColumns, values, id, "Test report");
  // A report deleted since it was read is not found; it is not saved into no row.
  if (stored.GetCode() == Result::Code::kNotFound) return stored;
  if (!stored.IsOk()) return ConnectionFailure();
  SetID(id);
  NotifyLog(6, kNotifyNone, created ? "New test report id %d created by %s" : "Test report id %d modified by %s", id,
            GetCurrentLoginName());
  return Result::Ok();
}

Result TestReport::Delete() {
  Result done = DatabaseConnect();
  if (done.IsOk()) done = DatabaseConnObj()->Delete(Table(), "id", ID());
  if (done.IsOk()) NotifyLog(6, kNotifyNone, "TestReport id %d deleted by %s", ID(), GetCurrentLoginName());
  return done;
}

Result TestReport::LoadTable(cpStringTable& table, int id) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  table.SetWidth(2);
  const std::string where = id == -1 ? "" : "id=" + std::to_string(id);
  if (DatabaseConnObj()->Select(table, "testreport", "id, mName", where, "LOWER(mName)", 0, 0).IsOk()) {
    return Result::Ok();
  }
  return LoadFailure();
}

bool TestReport::RunAgainst(cpStringTable& results, const std::string& testTitle, AppList& tests, int listId,
                            bool& passed) {
  AppList tested;
  if (!LoadTestedForRun(tested, listId, results)) return false;
  // Judged with the objects its entries name as a deployment of it applies
  // them, not with the old copies its store may keep.
  LoadDependentsAsStored(tested);
  // Nor with the members of those objects whose expiry has passed, which a
  // deployment leaves out; the walk passes over the expired rules itself.
  DropExpiredObjectMembers(tested);
  for (ACLEntry* entry = tests.GetList(); entry != nullptr; entry = entry->Next()) {
    cpStringArray lines;
    cpNumberArray path;
    TestList test(entry, &lines);
    if (!test.RunTest(tested, path)) continue;
    std::string joined;
    lines.Join(joined, "\n");
    std::string text;
    tested.PrintEntry(text, *entry);
    AddRow(results, testTitle, "failed", tested.Title(), joined,
           std::to_string(entry->mEntryNumber + 1) + ": " + text);
    passed = false;
  }
  return true;
}

bool TestReport::RunTest(cpStringTable& results) {
  results.SetWidth(kResultColumns);
  cpNumberArray testIds;
  cpNumberArray listIds;
  GetTests(testIds);
  GetLists(listIds);
  if (testIds.size() == 0 || listIds.size() == 0) {
    AddError(results, testIds.size() == 0 ? "No Test Lists in report" : "No ACLs in report");
    return false;
  }
  for (uint32_t t = 0; t < testIds.size(); ++t) {
    AppList tests;
    if (!LoadForRun(tests, testIds.Get(t), results)) return false;
    tests.NumberList();
    bool passed = true;
    for (uint32_t l = 0; l < listIds.size(); ++l) {
      if (!RunAgainst(results, tests.Title(), tests, listIds.Get(l), passed)) return false;
    }
    if (passed) AddRow(results, tests.Title(), "passed", "", "", "");
  }
  return true;
}
