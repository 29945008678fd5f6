/*
 * Keeps one connection object per session; DatabaseConnObj answers null until DatabaseConnect has
 * created it and again after either finish.
 */
#include "db/DBSession.h"

#include <new>

#include "db/DBConn.h"

DBSession gDBSession;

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
  // With the pointer null, the destructor's Finish returns at once and cannot log off the parent's
  // session.
  mConn = nullptr;
}

Result DatabaseConnect() { return gDBSession.Connect(); }

DBConn* DatabaseConnObj() { return gDBSession.ConnObj(); }

void DatabaseFinish() { gDBSession.Finish(); }

void DatabaseChildFinish() { gDBSession.ChildFinish(); }
