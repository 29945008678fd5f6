/*
 * Ends each transaction level once, with Commit and the destructor both going through End.
 */
#include "db/DBTransaction.h"

#include <string>

#include "db/DBConn.h"

DBTransaction::DBTransaction(DBConn& conn) : mConn(conn), mBegan(conn.Begin()) {}

// A failed Begin still raised the connection's counter; rolling back lowers it.
DBTransaction::~DBTransaction() {
  if (!mEnded) (void)End(Result::Failed("The transaction was abandoned"));
}

Result DBTransaction::Commit() { return End(Result::Ok()); }

Result DBTransaction::End(const Result& done) {
  if (mEnded) return Result::Failed("The transaction was ended already");
  mEnded = true;
  if (done.IsOk() && Begun()) return mConn.Commit();
  (void)mConn.Rollback();
  // Work that succeeded without a begun transaction answers Begin's failure, never a success.
  return done.IsOk() ? mBegan : done;
}

Result BoundLockWaits(DBConn& conn, long lockWaitMillis) {
  // SET LOCAL lasts only as long as its transaction, so one must already be open; 1500 gives
  // '1500ms'.
  return conn.RunCommand("SET LOCAL lock_timeout = '" + std::to_string(lockWaitMillis) + "ms'");
}
