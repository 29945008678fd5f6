#include "db/DBConn.h"
#include "db/DBTransaction.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/FieldCrypt.h"
#include "base/cpBase64.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpStringTable.h"
#include "base/cpsStrings.h"
#include "db/PostgresDriver.h"

namespace {

int gCachedDatabaseType = -1;

const char kNotConnected[] = "Not connected to the database";

Result NotConnected() { return Result::Failed(kNotConnected); }

struct DriverType {
  const char* name;
  DBDriver* (*make)(const std::string& host, const std::string& database, const std::string& user,
                    const std::string& password);
};

DBDriver* MakePostgres(const std::string& host, const std::string& database, const std::string& user,
                       const std::string& password) {
  return new (std::nothrow) PostgresDriver(host, database, user, password);
}

const DriverType kDriverTypes[] = {
    {"postgres", MakePostgres},
};

const char* ConfigText(const char* key, const char* fallback) { return gConfig.GetConfigValue(key, fallback); }

std::string DriverName() {
  std::string name = ConfigText("DatabaseType", "postgres");
  cpsLower(name);
  return name;
}

}  // namespace

DBConn::DBConn() {}

DBConn::~DBConn() { delete mDriver; }

Result DBConn::Init() {
  if (mDriver != nullptr) return Result::Ok();
  std::string host = ConfigText("DatabaseAddress", "127.0.0.1");
  std::string database = ConfigText("DatabaseName", "acl");
  std::string user = ConfigText("DatabaseUser", "acl");
  std::string password = ConfigText("DatabasePassword", "m7w2k9tx");
  // An unknown type is reported by the driver lookup below.
  mDatabaseType = GetDatabaseType();
  std::string name = DriverName();
  for (const DriverType& type : kDriverTypes) {
    if (name != type.name) continue;
    mDriver = type.make(host, database, user, password);
    return mDriver != nullptr ? Result::Ok() : Fail("Could not load database driver: Not enough memory");
  }
  return Fail("Could not load database driver: unknown DatabaseType " + name);
}

Result DBConn::Connect() {
  if (mDriver == nullptr) {
    Result made = Init();
    if (!made.IsOk()) return made;
  }
  if (mConnected) return Result::Ok();
  Result connected = mDriver->Connect();
  mConnected = connected.IsOk();
  return Failed(connected, "");
}

Result DBConn::CheckVersion() {
  if (mDriver == nullptr) return Fail(kNotConnected);
  return Failed(mDriver->CheckVersion(), "");
}

void DBConn::Finish() {
  if (mDriver == nullptr) return;
  if (mConnected) mDriver->Finish();
  mConnected = false;
  delete mDriver;
  mDriver = nullptr;
}

void DBConn::ChildFinish() {
  // The parent's transaction is the parent's to end.
  mWaiting.clear();
  if (mDriver == nullptr) return;
  mDriver->ChildFinish();
  mConnected = false;
  delete mDriver;
  mDriver = nullptr;
}

int DBConn::GetDatabaseType() {
  if (gCachedDatabaseType < 0) {
    cpDebug("dbtype is %s", DriverName().c_str());
    gCachedDatabaseType = 0;
  }
  return gCachedDatabaseType;
}

void DBConn::SetForUpdate(bool lock, bool wait) {
  mLock = lock;
  mWait = wait;
}

void DBConn::GetForUpdate(bool& lock, bool& wait) const {
  lock = mLock;
  wait = mWait;
}

Result DBConn::Fail(std::string message) {
  mErrorMsg = message;
  return Result::Failed(std::move(message));
}

Result DBConn::Failed(const Result& driver, const char* prefix) {
  if (driver.IsOk()) return driver;
  const std::string& reason = driver.Message();
  // The driver names a failed write itself; the prefix is said once.
  return Fail(reason.compare(0, strlen(prefix), prefix) == 0 ? reason : prefix + reason);
}

Result DBConn::Select(cpStringTable& out, const std::string& table, const std::string& fields, const std::string& where,
                      const std::string& order, unsigned count, unsigned offset) {
  return Select(out, table, fields, where, cpStringArray(), order, count, offset);
}

Result DBConn::Select(cpStringTable& out, const std::string& table, const std::string& fields, const std::string& where,
                      const cpStringArray& values, const std::string& order, unsigned count, unsigned offset) {
  out.clear();
  if (mDriver == nullptr) return Fail(kNotConnected);
  Result selected = mDriver->Select(out, table, fields, where, values, order, count, offset, mLock, mWait);
  cpDebug("SelectAs returning %d", selected.IsOk() ? 1 : 0);
  return Failed(selected, "");
}

Result DBConn::SelectWithData(cpStringTable& out, cpBuffer& data, const std::string& table,
                              const std::string& fields, const std::string& dataField, const std::string& where) {
  out.clear();
  data.reset();
  if (mDriver == nullptr) return Fail(kNotConnected);
  Result pieces = mDriver->SelectWithData(out, data, table, fields, dataField, where, mLock, mWait);
  if (pieces.IsOk()) return pieces;
  // A value the driver could not read in pieces (too large for one buffer,
  // pieces out of order) is read whole and decoded here, as it always was.
  cpDebug("Reading %s whole: %s", dataField.c_str(), pieces.Message().c_str());
  out.clear();
  data.reset();
  cpStringTable whole;
  Result selected = Select(whole, table, fields + "," + dataField, where, "", 1, 0);
  if (!selected.IsOk() || whole.Height() == 0) return selected;
  const uint32_t last = whole.Width() - 1;
  out.SetWidth(last);
  bool copied = true;
  for (uint32_t column = 0; column < last; column++) copied = copied && out.PushCopy(whole.Get(column, 0)) != nullptr;
  if (copied && UnescapeData(data, whole.Get(last, 0)).IsOk()) return Result::Ok();
  return Fail("Out of memory reading data");
}

// No matching row is no failure of the server: the last failure's message
// stays as it was.
Result DBConn::SelectRow(cpStringTable& out, const std::string& table, const std::string& fields,
                         const std::string& where) {
  Result selected = Select(out, table, fields, where, "", 0, 0);
  if (!selected.IsOk()) return selected;
  if (out.Height() == 0) return Result::NotFound("No row of " + table + " matches");
  out.Trim(out.Width());
  return selected;
}

Result DBConn::RowCount(const std::string& table, const std::string& where, int& count) {
  return RowCount(table, where, cpStringArray(), count);
}

Result DBConn::RowCount(const std::string& table, const std::string& where, const cpStringArray& values, int& count) {
  count = 0;
  cpStringTable scratch;
  Result selected = Select(scratch, table, "count(1) as rc", where, values, "", 0, 0);
  if (selected.IsOk()) count = scratch.toi(0, 0);
  return selected;
}

Result DBConn::LookupValue(const std::string& table, const std::string& field, const std::string& where,
                           std::string& value) {
  cpStringTable row;
  Result found = SelectRow(row, table, field, where);
  if (!found.IsOk()) return found;
  const char* cell = row.Get(0, 0);
  value = cell != nullptr ? cell : "";
  return found;
}

Result DBConn::LookupValue(const std::string& table, const std::string& field, const std::string& where, int& value) {
  value = 0;
  std::string text;
  Result found = LookupValue(table, field, where, text);
  if (found.IsOk()) value = atoi(text.c_str());
  return found;
}

Result DBConn::LookupValue(const std::string& table, const std::string& field, const std::string& where, bool& value) {
  value = false;
  std::string text;
  Result found = LookupValue(table, field, where, text);
  cpDebug("LookupValue bool=%s", text.c_str());
  cpsLower(text);
  if (found.IsOk()) value = text == "t" || text == "true" || text == "1";
  return found;
}

Result DBConn::Lookup2Values(const std::string& table, const std::string& field1, const std::string& field2,
                             const std::string& where, std::string& first, std::string& second) {
  cpStringTable row;
  Result found = SelectRow(row, table, field1 + "," + field2, where);
  if (!found.IsOk()) return found;
  first = row.Get(0, 0) != nullptr ? row.Get(0, 0) : "";
  second = row.Get(1, 0) != nullptr ? row.Get(1, 0) : "";
  return found;
}

Result DBConn::Lookup2Values(const std::string& table, const std::string& field1, const std::string& field2,
                             const std::string& where, int& first, int& second) {
  std::string firstText;
  std::string secondText;
  Result found = Lookup2Values(table, field1, field2, where, firstText, secondText);
  if (!found.IsOk()) return found;
  first = atoi(firstText.c_str());
  second = atoi(secondText.c_str());
  return found;
}

template <typename Work>
Result DBConn::InTransaction(Work work) {
  if (mDriver == nullptr) return Fail(kNotConnected);
  if (mDepth > 0) return work();
  DBTransaction own(*this);
  if (!own.Begun()) return own.Began();
  return own.End(work());
}

Result DBConn::Insert(int& id, const std::string& table, const std::string& fields, const cpStringArray& values) {
  cpDebug("DBConn::Insert table=%s", table.c_str());
  id = 0;
  return InTransaction([&] { return Failed(mDriver->Insert(id, table, fields, values), "Insert failed: "); });
}

Result DBConn::Insert(const std::string& table, const std::string& fields, const cpStringArray& values) {
  cpDebug("DBConn::Insert table=%s", table.c_str());
  return InTransaction([&] { return Failed(mDriver->Insert(table, fields, values), "Insert failed: "); });
}

Result DBConn::InsertMultiple(const std::string& table, const cpStringArray& columns, const cpStringArray& values) {
  size_t width = columns.size();
  if (width == 0) return Fail("Insert failed: no columns");
  std::string fields;
  columns.Join(fields, ",");
  for (size_t first = 0; first + width <= values.size(); first += width) {
    cpStringArray row;
    for (size_t i = first; i < first + width; i++) {
      if (row.PushCopy(values.Get(i)) == nullptr) return Fail("Insert failed: Not enough memory");
    }
    int id = 0;
    Result inserted = Insert(id, table, fields, row);
    if (!inserted.IsOk()) return inserted;
  }
  return Result::Ok();
}

Result DBConn::Update(const std::string& table, const std::string& fields, const cpStringArray& values,
                      const std::string& where) {
  int changed = 0;
  return Update(table, fields, values, where, changed);
}

Result DBConn::Update(const std::string& table, const std::string& fields, const cpStringArray& values,
                      const std::string& where, int& changed) {
  cpDebug("DBConn::Update table=%s", table.c_str());
  changed = 0;
  return InTransaction(
      [&] { return Failed(mDriver->Update(table, fields, values, where, changed), "Update failed: "); });
}

Result DBConn::Update(const std::string& table, const std::string& fields, const cpStringArray& values, int id) {
  return Update(table, fields, values, cpString::Create("id='%d'", id));
}

Result DBConn::UpdateData(const std::string& table, const std::string& dataField, const cpBuffer& data, int id) {
  return UpdateData(table, dataField, [&data](DataStream& stream) {
    Result started = stream.Start(data.length());
    return started.IsOk() ? stream.Write(data.c_str(), data.length()) : started;
  }, id);
}

Result DBConn::UpdateData(const std::string& table, const std::string& dataField, const DataWriter& writer, int id) {
  cpDebug("DBConn::UpdateData table=%s", table.c_str());
  return InTransaction([&] {
    return Failed(mDriver->UpdateData(table, dataField, writer, cpString::Create("id='%d'", id)), "Update failed: ");
  });
}

Result DBConn::InsertWithData(int& id, const std::string& table, const std::string& fields,
                              const cpStringArray& values, const std::string& dataField, const DataWriter& writer) {
  cpDebug("DBConn::InsertWithData table=%s", table.c_str());
  id = 0;
  return InTransaction([&] {
    return Failed(mDriver->InsertWithData(id, table, fields, values, dataField, writer), "Insert failed: ");
  });
}

Result DBConn::UpdateValue(const std::string& table, const std::string& field, const std::string& value, int id) {
  cpStringArray values;
  values.PushCopy(value);
  return Update(table, field, values, id);
}

Result DBConn::DeleteWhere(const std::string& table, const std::string& where) {
  return InTransaction(
      [&] { return Failed(mDriver->RunCommand("DELETE FROM " + table + " WHERE " + where), "Delete failed: "); });
}

Result DBConn::Delete(const std::string& table, const std::string& column, const std::string& value) {
  return DeleteWhere(table, column + "='" + EscapeField(value) + "'");
}

Result DBConn::Delete(const std::string& table, const std::string& column, int value) {
  return DeleteWhere(table, column + "='" + std::to_string(value) + "'");
}

Result DBConn::RunCommand(const std::string& sql) {
  return InTransaction([&] { return Failed(mDriver->RunCommand(sql), ""); });
}

// Schema changes are transactional on this server, so they too run in a
// transaction of their own when none is open; otherwise they would be lost at
// log-off. A failure leaves the server's message, which the reset prints.
Result DBConn::DropTable(const std::string& table) {
  return InTransaction([&] { return Failed(mDriver->DropTable(table), ""); });
}

Result DBConn::AddSequence(const std::string& table) {
  return InTransaction([&] { return Failed(mDriver->AddSequence(table), ""); });
}

bool DBConn::HasColumn(const std::string& table, const std::string& column) {
  return mDriver != nullptr && mDriver->HasColumn(table, column);
}

std::string DBConn::PrimaryKeyType() { return mDriver != nullptr ? mDriver->PrimaryKeyType() : ""; }

std::string DBConn::BlobType() { return mDriver != nullptr ? mDriver->BlobType() : ""; }

std::string DBConn::DoubleType() { return mDriver != nullptr ? mDriver->DoubleType() : ""; }

Result DBConn::Begin() {
  mDepth++;
  if (mDepth > 1) return Result::Ok();
  mDoomed = false;
  return Failed(mDriver != nullptr ? mDriver->Begin() : NotConnected(), "Begin failed: ");
}

void DBConn::LowerDepth() {
  if (mDepth > 0) mDepth--;
  if (mDepth == 0) mDoomed = false;
}

void DBConn::AfterCommit(std::function<void()> committed, std::function<void()> undone) {
  if (mDepth == 0) {
    if (committed) committed();
    return;
  }
  mWaiting.emplace_back(std::move(committed), std::move(undone));
}

void DBConn::EndWaiting(bool committed) {
  if (mDepth != 0) return;
  // The work may itself use the connection and wait again.
  std::vector<std::pair<std::function<void()>, std::function<void()>>> waiting;
  waiting.swap(mWaiting);
  for (auto& work : waiting) {
    std::function<void()>& run = committed ? work.first : work.second;
    if (run) run();
  }
}

Result DBConn::Commit() {
  Result result;
  // The rollbacks below follow a failure whose message is the one to keep.
  if (mDepth == 1 && mDoomed) {
    if (mDriver != nullptr) (void)mDriver->Rollback();
    result = Fail("Transaction rolled back: an inner part of it was rolled back");
  } else if (mDepth == 1) {
    result = Failed(mDriver != nullptr ? mDriver->Commit() : NotConnected(), "Commit failed: ");
    if (!result.IsOk() && mDriver != nullptr) (void)mDriver->Rollback();
  }
  LowerDepth();
  EndWaiting(result.IsOk());
  return result;
}

// A rollback follows a failure, whose message stays the one kept for later
// reports; the rollback's own failure is only answered.
Result DBConn::Rollback() {
  Result result;
  if (mDepth == 1) {
    result = mDriver != nullptr ? mDriver->Rollback() : NotConnected();
    result = result.WithMessage("Rollback failed: " + result.Message());
  } else if (mDepth > 1) {
    mDoomed = true;
  }
  LowerDepth();
  EndWaiting(false);
  return result;
}

Result DBConn::End(bool ok) { return ok ? Commit() : Rollback(); }

Result DBConn::EscapeData(cpBuffer& out, const cpBuffer& in) {
  char* text = cpBase64Encode(in.data(), in.length());
  return text != nullptr && out.adopt(text) ? Result::Ok() : Result::Failed("Out of memory encoding data");
}

// Decoded straight from the text, which for a stored list is the largest
// value a row holds: a copy of it first would double what a load costs.
Result DBConn::UnescapeData(cpBuffer& out, const char* text) {
  unsigned int n = 0;
  unsigned char* bytes = cpBase64Decode(text != nullptr ? text : "", &n);
  return bytes != nullptr && out.adopt(bytes, n) ? Result::Ok() : Result::Failed("Stored data could not be decoded");
}
