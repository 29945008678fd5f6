#ifndef VANTREL_DB_DBTRANSACTION_H
#define VANTREL_DB_DBTRANSACTION_H

#include "base/Result.h"

class DBConn;

// One transaction level on a connection, begun on construction. It ends
// once: Commit (or End with a success) commits it, anything else rolls it
// back, and a guard that goes out of scope unended rolls back. Guards nest
// through the connection's counter: only the outermost reaches the server,
// and an inner rollback dooms the whole transaction.
class DBTransaction {
 public:
  explicit DBTransaction(DBConn& conn);
  ~DBTransaction();
  DBTransaction(const DBTransaction&) = delete;
  DBTransaction& operator=(const DBTransaction&) = delete;

  // False when the transaction could not be begun; Began says why.
  [[nodiscard]] bool Begun() const { return mBegan.IsOk(); }
  const Result& Began() const { return mBegan; }
  // Commits; fails when it was not begun or the commit failed, and then
  // everything done in it is rolled back.
  Result Commit();
  // Commits when done succeeded, else rolls back and answers done, which
  // says more than the rollback does; a transaction not begun answers why.
  Result End(const Result& done);

 private:
  DBConn& mConn;
  Result mBegan;
  bool mEnded = false;
};

// Runs work, which answers a Result, in one transaction level on conn:
// committed when it succeeds, rolled back when it fails, and then the answer
// is work's own failure, which says more than the rollback does.
template <typename Work>
Result InTransaction(DBConn& conn, Work work) {
  DBTransaction transaction(conn);
  Result done = transaction.Began();
  if (done.IsOk()) done = work();
  return transaction.End(done);
}

// Bounds each wait for a lock to lockWaitMillis until the transaction open
// on conn ends.
Result BoundLockWaits(DBConn& conn, long lockWaitMillis);

// InTransaction with each lock work's statements wait for bounded to
// lockWaitMillis; the bound ends with the transaction. Meant for an
// outermost transaction, whose whole rest the bound would hold for.
template <typename Work>
Result InTransactionWithLockWait(DBConn& conn, long lockWaitMillis, Work work) {
  return InTransaction(conn, [&] {
    const Result bounded = BoundLockWaits(conn, lockWaitMillis);
    return bounded.IsOk() ? work() : bounded;
  });
}

#endif
