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

bool DBConn::Init() {
  if (mDriver != nullptr) return true;
  std::string host = ConfigText("DatabaseAddress", "127.0.0.1");
  std::string database = ConfigText("DatabaseName", "acl");
  std::string user = ConfigText("DatabaseUser", "acl");
  std::string password = ConfigText("DatabasePassword", "m7w2k9tx");
  // An unknown type is reported by the driver lookup below.
  (void)GetDatabaseType(mDatabaseType);
  std::string name = DriverName();
  for (const DriverType& type : kDriverTypes) {
    if (name != type.name) continue;
    mDriver = type.make(host, database, user, password);
    if (mDriver == nullptr) mErrorMsg = "Could not load database driver: Not enough memory";
    return mDriver != nullptr;
  }
  mErrorMsg = "Could not load database driver: unknown DatabaseType " + name;
  return false;
}

bool DBConn::Connect() {
  if (mDriver == nullptr && !Init()) return false;
  if (!mConnected) {
    mConnected = mDriver->Connect();
    if (!mConnected) mErrorMsg = mDriver->LastError();
  }
  return mConnected;
}

bool DBConn::CheckVersion() {
  if (mDriver == nullptr) return false;
  if (mDriver->CheckVersion()) return true;
  mErrorMsg = mDriver->LastError();
  return false;
}

void DBConn::Finish() {
  if (mDriver == nullptr) return;
  if (mConnected) mDriver->Finish();
  mConnected = false;
  delete mDriver;
  mDriver = nullptr;
}

void DBConn::ChildFinish() {
  if (mDriver == nullptr) return;
  mDriver->ChildFinish();
  mConnected = false;
  delete mDriver;
  mDriver = nullptr;
}

bool DBConn::GetDatabaseType(int& type) {
  if (gCachedDatabaseType < 0) {
    cpDebug("dbtype is %s", DriverName().c_str());
    gCachedDatabaseType = 0;
  }
  type = gCachedDatabaseType;
  return true;
}

void DBConn::SetForUpdate(bool lock, bool wait) {
  mLock = lock;
  mWait = wait;
}

void DBConn::GetForUpdate(bool& lock, bool& wait) const {
  lock = mLock;
  wait = mWait;
}

bool DBConn::Failed(const char* prefix) {
  std::string reason = mDriver != nullptr ? mDriver->LastError() : std::string("Not connected to the database");
  // The driver names a failed write itself; the prefix is said once.
  mErrorMsg = reason.compare(0, strlen(prefix), prefix) == 0 ? reason : prefix + reason;
  return false;
}

bool DBConn::Select(cpStringTable& out, const std::string& table, const std::string& fields, const std::string& where,
                    const std::string& order, unsigned count, unsigned offset) {
  out.clear();
  bool ok = mDriver != nullptr && mDriver->Select(out, table, fields, where, order, count, offset, mLock, mWait);
  if (!ok) Failed("");
  cpDebug("SelectAs returning %d", ok ? 1 : 0);
  return ok;
}

bool DBConn::SelectWithData(cpStringTable& out, cpBuffer& data, const std::string& table,
                            const std::string& fields, const std::string& dataField, const std::string& where) {
  out.clear();
  data.reset();
  if (mDriver != nullptr && mDriver->SelectWithData(out, data, table, fields, dataField, where, mLock, mWait))
    return true;
  // The server refuses a text that is not strict Base64, which our own
  // decoder reads by skipping what is not Base64: such a value is read whole
  // and decoded here, as it always was.
  cpDebug("Reading %s whole: %s", dataField.c_str(), mDriver != nullptr ? mDriver->LastError().c_str() : "");
  out.clear();
  data.reset();
  cpStringTable whole;
  if (!Select(whole, table, fields + "," + dataField, where, "", 1, 0)) return false;
  if (whole.Height() == 0) return true;
  const uint32_t last = whole.Width() - 1;
  out.SetWidth(last);
  bool copied = true;
  for (uint32_t column = 0; column < last; column++) copied = copied && out.PushCopy(whole.Get(column, 0)) != nullptr;
  if (copied && UnescapeData(data, whole.Get(last, 0))) return true;
  mErrorMsg = "Out of memory reading data";
  return false;
}

bool DBConn::SelectRow(cpStringTable& out, const std::string& table, const std::string& fields,
                       const std::string& where) {
  out.clear();
  if (!Select(out, table, fields, where, "", 0, 0) || out.Height() == 0) return false;
  out.Trim(out.Width());
  return true;
}

bool DBConn::RowCount(const std::string& table, const std::string& where, int& count) {
  count = 0;
  cpStringTable scratch;
  if (!Select(scratch, table, "count(1) as rc", where, "", 0, 0)) return false;
  count = scratch.toi(0, 0);
  return true;
}

bool DBConn::LookupValue(const std::string& table, const std::string& field, const std::string& where,
                         std::string& value) {
  cpStringTable row;
  if (!SelectRow(row, table, field, where)) return false;
  const char* cell = row.Get(0, 0);
  value = cell != nullptr ? cell : "";
  return true;
}

bool DBConn::LookupValue(const std::string& table, const std::string& field, const std::string& where, int& value) {
  value = 0;
  std::string text;
  if (!LookupValue(table, field, where, text)) return false;
  value = atoi(text.c_str());
  return true;
}

bool DBConn::LookupValue(const std::string& table, const std::string& field, const std::string& where, bool& value) {
  value = false;
  std::string text;
  bool ok = LookupValue(table, field, where, text);
  cpDebug("LookupValue bool=%s", text.c_str());
  cpsLower(text);
  if (ok) value = text == "t" || text == "true" || text == "1";
  return ok;
}

bool DBConn::Lookup2Values(const std::string& table, const std::string& field1, const std::string& field2,
                           const std::string& where, std::string& first, std::string& second) {
  cpStringTable row;
  if (!SelectRow(row, table, field1 + "," + field2, where)) return false;
  first = row.Get(0, 0) != nullptr ? row.Get(0, 0) : "";
  second = row.Get(1, 0) != nullptr ? row.Get(1, 0) : "";
  return true;
}

bool DBConn::Lookup2Values(const std::string& table, const std::string& field1, const std::string& field2,
                           const std::string& where, int& first, int& second) {
  std::string firstText;
  std::string secondText;
  if (!Lookup2Values(table, field1, field2, where, firstText, secondText)) return false;
  first = atoi(firstText.c_str());
  second = atoi(secondText.c_str());
  return true;
}

template <typename Work>
bool DBConn::InTransaction(Work work) {
  if (mDriver == nullptr) return Failed("");
  if (mDepth > 0) return work();
  DBTransaction own(*this);
  return own.Begun() && own.End(work());
}

bool DBConn::Insert(int& id, const std::string& table, const std::string& fields, const cpStringArray& values) {
  cpDebug("DBConn::Insert table=%s", table.c_str());
  id = 0;
  return InTransaction([&] { return mDriver->Insert(id, table, fields, values) || Failed("Insert failed: "); });
}

bool DBConn::Insert(const std::string& table, const std::string& fields, const cpStringArray& values) {
  cpDebug("DBConn::Insert table=%s", table.c_str());
  return InTransaction([&] { return mDriver->Insert(table, fields, values) || Failed("Insert failed: "); });
}

bool DBConn::InsertMultiple(const std::string& table, const cpStringArray& columns, const cpStringArray& values) {
  size_t width = columns.size();
  if (width == 0) {
    mErrorMsg = "Insert failed: no columns";
    return false;
  }
  std::string fields;
  columns.Join(fields, ",");
  for (size_t first = 0; first + width <= values.size(); first += width) {
    cpStringArray row;
    for (size_t i = first; i < first + width; i++) {
      if (row.PushCopy(values.Get(i)) == nullptr) {
        mErrorMsg = "Insert failed: Not enough memory";
        return false;
      }
    }
    int id = 0;
    if (!Insert(id, table, fields, row)) return false;
  }
  return true;
}

bool DBConn::Update(const std::string& table, const std::string& fields, const cpStringArray& values,
                    const std::string& where) {
  cpDebug("DBConn::Update table=%s", table.c_str());
  return InTransaction([&] { return mDriver->Update(table, fields, values, where) || Failed("Update failed: "); });
}

bool DBConn::Update(const std::string& table, const std::string& fields, const cpStringArray& values, int id) {
  return Update(table, fields, values, cpString::Create("id='%d'", id));
}

bool DBConn::UpdateData(const std::string& table, const std::string& dataField, const cpBuffer& data, int id) {
  cpDebug("DBConn::UpdateData table=%s", table.c_str());
  return InTransaction([&] {
    return mDriver->UpdateData(table, dataField, data, cpString::Create("id='%d'", id)) || Failed("Update failed: ");
  });
}

bool DBConn::InsertWithData(int& id, const std::string& table, const std::string& fields, const cpStringArray& values,
                            const std::string& dataField, const DataWriter& writer) {
  cpDebug("DBConn::InsertWithData table=%s", table.c_str());
  id = 0;
  return InTransaction([&] {
    return mDriver->InsertWithData(id, table, fields, values, dataField, writer) || Failed("Insert failed: ");
  });
}

bool DBConn::UpdateValue(const std::string& table, const std::string& field, const std::string& value, int id) {
  cpStringArray values;
  values.PushCopy(value);
  return Update(table, field, values, id);
}

bool DBConn::DeleteWhere(const std::string& table, const std::string& where) {
  return InTransaction(
      [&] { return mDriver->RunCommand("DELETE FROM " + table + " WHERE " + where) || Failed("Delete failed: "); });
}

bool DBConn::Delete(const std::string& table, const std::string& column, const std::string& value) {
  return DeleteWhere(table, column + "='" + EscapeField(value) + "'");
}

bool DBConn::Delete(const std::string& table, const std::string& column, int value) {
  return DeleteWhere(table, column + "='" + std::to_string(value) + "'");
}

bool DBConn::RunCommand(const std::string& sql) {
  return InTransaction([&] { return mDriver->RunCommand(sql) || Failed(""); });
}

// Schema changes are transactional on this server, so they too run in a
// transaction of their own when none is open; otherwise they would be lost at
// log-off. A failure leaves the server's message, which the reset prints.
bool DBConn::DropTable(const std::string& table) {
  return InTransaction([&] { return mDriver->DropTable(table) || Failed(""); });
}

bool DBConn::AddSequence(const std::string& table) {
  return InTransaction([&] { return mDriver->AddSequence(table) || Failed(""); });
}

bool DBConn::CheckForColumn(const std::string& table, const std::string& column) {
  return mDriver != nullptr && (mDriver->CheckForColumn(table, column) || Failed(""));
}

std::string DBConn::PrimaryKeyType() { return mDriver != nullptr ? mDriver->PrimaryKeyType() : ""; }

std::string DBConn::BlobType() { return mDriver != nullptr ? mDriver->BlobType() : ""; }

std::string DBConn::DoubleType() { return mDriver != nullptr ? mDriver->DoubleType() : ""; }

bool DBConn::Begin() {
  mDepth++;
  if (mDepth > 1) return true;
  mDoomed = false;
  return (mDriver != nullptr && mDriver->Begin()) || Failed("Begin failed: ");
}

void DBConn::LowerDepth() {
  if (mDepth > 0) mDepth--;
  if (mDepth == 0) mDoomed = false;
}

bool DBConn::Commit() {
  bool ok = true;
  // The rollbacks below follow a failure whose message is the one to keep.
  if (mDepth == 1 && mDoomed) {
    if (mDriver != nullptr) (void)mDriver->Rollback();
    mErrorMsg = "Transaction rolled back: an inner part of it was rolled back";
    ok = false;
  } else if (mDepth == 1) {
    ok = mDriver != nullptr && mDriver->Commit();
    if (!ok) {
      Failed("Commit failed: ");
      if (mDriver != nullptr) (void)mDriver->Rollback();
    }
  }
  LowerDepth();
  return ok;
}

bool DBConn::Rollback() {
  bool ok = true;
  if (mDepth == 1) {
    ok = mDriver != nullptr && mDriver->Rollback();
    if (!ok) Failed("Rollback failed: ");
  } else if (mDepth > 1) {
    mDoomed = true;
  }
  LowerDepth();
  return ok;
}

bool DBConn::End(bool ok) { return ok ? Commit() : Rollback(); }

bool DBConn::EscapeData(cpBuffer& out, const cpBuffer& in) {
  char* text = cpBase64Encode(in.data(), in.length());
  return text != nullptr && out.adopt(text);
}

// Decoded straight from the text, which for a stored list is the largest
// value a row holds: a copy of it first would double what a load costs.
bool DBConn::UnescapeData(cpBuffer& out, const char* text) {
  unsigned int n = 0;
  unsigned char* bytes = cpBase64Decode(text != nullptr ? text : "", &n);
  return bytes != nullptr && out.adopt(bytes, n);
}
