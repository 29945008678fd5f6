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

// Connects the process session; a failure's message is also left as the
// process-wide error text for the record calls that still report that way.
Result DatabaseConnect();
DBConn* DatabaseConnObj();
void DatabaseFinish();
// A child made by fork calls this before it touches the database or exits:
// the inherited connection stays the parent's.
void DatabaseChildFinish();

// The process-wide last database error, still read after a failed record
// call that has no Result yet. New code returns a Result instead.
std::string DatabaseError();
void DBErrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Starts the text afresh for a failed call: message and a blank (nothing for a
// null message), then the connection's own error text. An earlier failure's
// text never stays in front of a new one.
void RecordError(const char* message);
// Leaves a failed result's message as the process-wide error text, for the
// callers that read it after a false; true when the result is ok.
bool Recorded(const Result& result);
// The other way round: the Result of a call that still answers a bool and
// leaves its reason as the process-wide text.
Result RecordedResult(bool ok);

#endif
