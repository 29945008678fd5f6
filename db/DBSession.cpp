#include "db/DBSession.h"

#include <cstdarg>
#include <new>

#include "base/cpString.h"
#include "db/DBConn.h"

DBSession gDBSession;

namespace {

std::string gDatabaseError;

}  // namespace

DBSession::~DBSession() { Finish(); }

Result DBSession::Connect() {
  if (mConn == nullptr) mConn = new (std::nothrow) DBConn;
  if (mConn == nullptr) return Result::Failed("Could not connect to the database: Not enough memory");
  return mConn->Connect();
}

void DBSession::Finish() {
  if (mConn == nullptr) return;
  mConn->Finish();
  delete mConn;
  mConn = nullptr;
}

void DBSession::ChildFinish() {
  if (mConn == nullptr) return;
  mConn->ChildFinish();
  delete mConn;
  mConn = nullptr;
}

Result DatabaseConnect() {
  Result connected = gDBSession.Connect();
  (void)Recorded(connected);
  return connected;
}

DBConn* DatabaseConnObj() { return gDBSession.ConnObj(); }

void DatabaseFinish() { gDBSession.Finish(); }

void DatabaseChildFinish() { gDBSession.ChildFinish(); }

std::string DatabaseError() { return gDatabaseError; }

void DBErrPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  gDatabaseError = cpString::VCreate(format, args);
  va_end(args);
}

void RecordError(const char* message) {
  gDatabaseError = message != nullptr ? std::string(message) + " " : "";
  DBConn* conn = gDBSession.ConnObj();
  if (conn != nullptr) gDatabaseError += conn->ErrorMsg();
}

bool Recorded(const Result& result) {
  if (!result.IsOk()) gDatabaseError = result.Message();
  return result.IsOk();
}

Result RecordedResult(bool ok) { return ok ? Result::Ok() : Result::Failed(gDatabaseError); }
