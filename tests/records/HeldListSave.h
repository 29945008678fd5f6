#ifndef VANTREL_TESTS_RECORDS_HELDLISTSAVE_H
#define VANTREL_TESTS_RECORDS_HELDLISTSAVE_H

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "tests/base/PollUntil.h"
#include "tests/db/TestDatabase.h"

// Holds the next update of a list row, once: a trigger on the row's update
// (in a save, once the history is written, with the row held until the
// commit) waits until some session waits for a row lock, until Release, or
// for holdTicks of 20 ms.
class ListSaveHold {
 public:
  explicit ListSaveHold(int holdTicks = 1500) {
    TestDatabase::Query("CREATE TABLE hold_once (x int); INSERT INTO hold_once VALUES (1); "
                        "CREATE TABLE hold_release (x int)");
    TestDatabase::Query(
        "CREATE FUNCTION hold_save() RETURNS trigger AS $$ DECLARE waited int := 0; BEGIN "
        "IF EXISTS (SELECT 1 FROM hold_once) THEN DELETE FROM hold_once; LOOP PERFORM pg_stat_clear_snapshot(); "
        "EXIT WHEN waited >= " +
        std::to_string(holdTicks) +
        " OR EXISTS (SELECT 1 FROM hold_release) OR EXISTS (SELECT 1 FROM "
        "pg_stat_activity WHERE datname=current_database() AND wait_event_type='Lock'); PERFORM pg_sleep(0.02); "
        "waited := waited + 1; END LOOP; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    TestDatabase::Query("CREATE TRIGGER hold_save BEFORE UPDATE ON lists FOR EACH ROW EXECUTE FUNCTION hold_save()");
  }
  ~ListSaveHold() {
    TestDatabase::Query("DROP TRIGGER hold_save ON lists; DROP FUNCTION hold_save(); DROP TABLE hold_once, "
                        "hold_release");
  }
  ListSaveHold(const ListSaveHold&) = delete;
  ListSaveHold& operator=(const ListSaveHold&) = delete;

  // An update is held.
  static bool Holding() {
    return PollUntil(
        [] {
          return TestDatabase::Query("SELECT count(*) FROM pg_stat_activity WHERE datname=current_database() AND "
                                     "wait_event='PgSleep'") == "1";
        },
        30000);
  }
  // Lets a held update go on.
  static void Release() { TestDatabase::Query("INSERT INTO hold_release VALUES (1)"); }
};

// A save of a list made by another process, as bob, with the edit change
// makes on the list it loads; held (ListSaveHold) or, not held, running as
// it may (the caller holds it up some other way).
class HeldListSave {
 public:
  HeldListSave(int listId, const std::function<bool(AppList&)>& change, bool held, int holdTicks = 1500) {
    if (held) mHold.emplace(holdTicks);
    mPid = fork();
    if (mPid != 0) return;
    DatabaseChildFinish();
    OverrideLogin("bob");
    AppList list;
    const bool saved =
        list.LoadNormal(listId).IsOk() && change(list) && SaveACL(list, kEventEntriesAdded, "").IsOk();
    _exit(saved ? 0 : 1);
  }
  ~HeldListSave() {
    Release();
    if (mPid > 0) Saved();
  }
  HeldListSave(const HeldListSave&) = delete;
  HeldListSave& operator=(const HeldListSave&) = delete;

  // The held save has written its history row and holds the list's row.
  bool Holding() const { return ListSaveHold::Holding(); }
  // Lets a held save go on, if it still waits.
  void Release() {
    if (mHold && mPid > 0) ListSaveHold::Release();
  }
  // Whether the save ended stored.
  bool Saved() {
    if (mPid <= 0) return false;
    int status = 0;
    const bool ended = waitpid(mPid, &status, 0) == mPid;
    mPid = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  std::optional<ListSaveHold> mHold;
  pid_t mPid = -1;
};

#endif
