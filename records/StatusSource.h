#ifndef VANTREL_RECORDS_STATUSSOURCE_H
#define VANTREL_RECORDS_STATUSSOURCE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Result.h"

class AppList;
class cpNumberArray;
class cpStringArray;
class cpStringTable;

// Where this process's status calls go, and where it finds the lists and
// selections the status daemon keeps. A front end (a CGI process, a command,
// a child the daemon forks for its automatic changes) asks the daemon over
// its socket: the SocketStatusSource, in place unless another is installed.
// The daemon installs its own for its process and its page workers, which
// answer from the daemon's cache in memory (status/DaemonStatusSource.h).
class StatusSource {
 public:
  typedef std::function<Result(cpStringTable&)> MenuLoader;
  // Pages share the rows, never changed once read.
  typedef std::shared_ptr<const cpStringTable> MenuRows;

  virtual ~StatusSource() = default;

  // One status command: io holds the command on entry and the reply after
  // success.
  virtual Result Command(cpStringArray& io) = 0;
  // A command about what a front end's user sees (the tree's state, the
  // lists with unsaved edits, changed group membership). The daemon's own
  // pages keep none of it, so inside the daemon it is answered at once with
  // an empty reply; elsewhere it is a command as any other.
  virtual Result FrontEndCommand(cpStringArray& io) { return Command(io); }
  // True where stored lists are looked up in the daemon's cache, with their
  // unsaved edits, instead of loaded afresh.
  virtual bool HoldsLists() const = 0;
  // The list to edit, its pending automatic changes done first: the cached
  // copy, owned by the cache; for a front end a database copy that lives
  // until the process ends.
  virtual Result LoadList(int listId, AppList*& list) = 0;
  // Why the working copy of the list with that change stamp is no longer
  // held: "<cause> at <time>"; empty when nothing is known.
  virtual std::string WorkingCopyLoss(int listId, uint64_t copyStamp) = 0;
  // The session's selection in the list, changed in place.
  virtual cpNumberArray* Selection(const std::string& login, const std::string& session, int listId) = 0;
  // Rows of a menu many pages show, under key: read with load here; a page
  // reader of the daemon keeps them from one page to the next. out is empty
  // when the read failed.
  virtual Result Menu(const std::string& key, const MenuLoader& load, MenuRows& out);
};

// The front end's source: every call is one command over the daemon's
// socket. Without the daemon's cache a list or selection is this process's
// own, kept until it ends.
class SocketStatusSource : public StatusSource {
 public:
  Result Command(cpStringArray& io) override;
  bool HoldsLists() const override { return false; }
  Result LoadList(int listId, AppList*& list) override;
  std::string WorkingCopyLoss(int, uint64_t) override { return ""; }
  cpNumberArray* Selection(const std::string& login, const std::string& session, int listId) override;
};

// The source in place; the socket's unless one was installed.
StatusSource& CurrentStatusSource();
// Installs the process's source; null puts the socket's back, as a child
// the daemon forks does first thing, since it no longer shares the daemon's
// memory.
void SetStatusSource(StatusSource* source);

// Installs a source for its lifetime, then puts the socket's back.
class ScopedStatusSource {
 public:
  explicit ScopedStatusSource(StatusSource& source) { SetStatusSource(&source); }
  ~ScopedStatusSource() { SetStatusSource(nullptr); }
  ScopedStatusSource(const ScopedStatusSource&) = delete;
  ScopedStatusSource& operator=(const ScopedStatusSource&) = delete;
};

// Fresh rows from load, empty when it failed.
Result ReadMenuRows(const StatusSource::MenuLoader& load, StatusSource::MenuRows& out);

// Inside the daemon the cached copy of a stored list, null when it cannot be
// loaded; null wherever no cache is held.
AppList* CachedList(int listId);

#endif
