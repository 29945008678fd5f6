#ifndef VANTREL_STATUS_DAEMONSTATUSSOURCE_H
#define VANTREL_STATUS_DAEMONSTATUSSOURCE_H

#include "records/StatusSource.h"

class StatusServer;

// The status source of the daemon's own process: its status calls run in
// the server, never through its socket, which it is too busy to answer; the
// lists and selections are the cache's own.
class DaemonStatusSource : public StatusSource {
 public:
  explicit DaemonStatusSource(StatusServer& server) : mServer(server) {}

  Result Command(cpStringArray& io) override;
  Result FrontEndCommand(cpStringArray& io) override;
  bool HoldsLists() const override { return true; }
  Result LoadList(int listId, AppList*& list) override;
  std::string WorkingCopyLoss(int listId, uint64_t copyStamp) override;
  cpNumberArray* Selection(const std::string& login, const std::string& session, int listId) override;

 protected:
  StatusServer& mServer;
};

// The source of a page reader or worker, whose cache is a copy of the
// daemon's taken at the fork: the page's notices go to the daemon over its
// socket, a switch of the session's selection asks the daemon, and a reader
// keeps the menus from one page to the next.
class PageStatusSource : public DaemonStatusSource {
 public:
  using DaemonStatusSource::DaemonStatusSource;

  // A page that hands its lists back to the daemon brings a saved list's
  // copy along with its changes, so the daemon keeps the copy it has until
  // then.
  void SetHandsBack(bool handsBack) { mHandsBack = handsBack; }

  Result Command(cpStringArray& io) override;
  cpNumberArray* Selection(const std::string& login, const std::string& session, int listId) override;
  Result Menu(const std::string& key, const MenuLoader& load, MenuRows& out) override;

 private:
  Result HandBackCommand(cpStringArray& io);

  bool mHandsBack = false;
};

#endif
