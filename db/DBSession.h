#ifndef VANTREL_DB_DBSESSION_H
#define VANTREL_DB_DBSESSION_H

#include <string>

#include "base/Result.h"

class DBConn;

// Owner of one database connection object. Every process reaches the
// database through the process-wide gDBSession and the functions below; a
// deployment lock keeps a second session of its own.
class DBSession {
 public:
  DBSession() {}
  virtual ~DBSession();
  DBSession(const DBSession&) = delete;
  DBSession& operator=(const DBSession&) = delete;

  // Creates the connection object on first use and connects it; the object
  // is kept after a failure.
  Result Connect();
  DBConn* ConnObj() const { return mConn; }
  // Logs off and deletes the connection object.
  void Finish();
  // Deletes the connection object without logging off (after fork).
  void ChildFinish();

 private:
  DBConn* mConn = nullptr;
};

extern DBSession gDBSession;

// Connects the process session.
Result DatabaseConnect();
DBConn* DatabaseConnObj();
void DatabaseFinish();
// A child made by fork calls this before it touches the database or exits:
// the inherited connection stays the parent's.
void DatabaseChildFinish();

#endif
