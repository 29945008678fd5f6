#include "db/DBTransaction.h"

#include <string>

#include "db/DBConn.h"

DBTransaction::DBTransaction(DBConn& conn) : mConn(conn), mBegan(conn.Begin()) {}

// A failed Begin still raised the connection's counter; rolling back lowers it.
DBTransaction::~DBTransaction() {
  if (!mEnded) (void)End(false);
}

Result DBTransaction::Commit() { return End(true); }

Result DBTransaction::End(bool ok) {
  if (mEnded) return Result::Failed("The transaction was ended already");
  mEnded = true;
  if (ok && Begun()) return mConn.Commit();
  // The rollback leaves the connection's last failure as it was.
  std::string reason = mConn.ErrorMsg();
  (void)mConn.Rollback();
  return Result::Failed(reason);
}

Result DBTransaction::End(const Result& done) {
  if (mEnded) return Result::Failed("The transaction was ended already");
  mEnded = true;
  if (done.IsOk() && Begun()) return mConn.Commit();
  (void)mConn.Rollback();
  return done.IsOk() ? mBegan : done;
}
