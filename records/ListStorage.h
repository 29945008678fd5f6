#ifndef VANTREL_RECORDS_LISTSTORAGE_H
#define VANTREL_RECORDS_LISTSTORAGE_H

#include <cstdint>
#include <string>

#include "base/Result.h"

class AppList;
class cpBuffer;
class cpStringTable;

// The one writer of the lists table. Inserts a list whose id is 0 (giving it
// its new id) or updates the row of its id, writing the change-history row in
// the same transaction. True only when the transaction committed (inside a
// caller's transaction: when the caller may still commit it). A save made on
// top of a version that is no longer the stored one is a conflict. The status
// daemon and the notifications hear of the change only after the commit.
Result SaveACL(AppList& list, int event, const std::string& note);
// The time of a list's new version, from now (the clock as the column gives
// it back) and stored (the stored version's time), taken once the list's row
// is held. A version is told apart by its time: the new one's is after the
// stored one's even within its millisecond, or when the clock was set back,
// so that a save made on an older copy never finds its time again.
double NextVersionTime(double now, double stored);
// The refusal of a save over a version stored after the one it edits: what
// was saved ("List \"edge\""), who stored that version, and when.
Result ChangedSinceLoaded(const std::string& what, const std::string& who, double stored);
// Marks a list deleted; a list already marked deleted is not found.
Result DeleteACL(int listId, bool notify);
// Replaces the list's entries by the stored body (Base64 of the binary store).
bool SQLDataToList(AppList& list, const char* text);
// The same from the decoded store, which is let go once read: the store and
// the entries of a large list are held together only while it is read.
bool SQLDataToList(AppList& list, cpBuffer& store);
bool ListDeleted(int listId);

// While one is alive, every list this process loads with its entries
// (AppList::LoadSimple, and so LoadNormal and the sub-lists and objects that
// LoadACLDependents adds) first waits for a save of that list in progress
// to end, at most seconds, and then reads the version it committed. A
// reader whose start is compared with the lists' change times (a
// deployment) reads under one: a save it did not wait for took its time
// after the read began. A wait that does not end fails the load; Failure
// keeps the first, since the loads of sub-lists and objects leave out what
// they cannot read. Meant for loads outside a caller's transaction.
class ListReadsAwaitSaves {
 public:
  explicit ListReadsAwaitSaves(int seconds);
  ~ListReadsAwaitSaves();
  ListReadsAwaitSaves(const ListReadsAwaitSaves&) = delete;
  ListReadsAwaitSaves& operator=(const ListReadsAwaitSaves&) = delete;

  const Result& Failure() const { return mFailure; }

  // The innermost one alive, or null; for the list loader.
  static ListReadsAwaitSaves* Current();
  int Seconds() const { return mSeconds; }
  void Failed(const Result& failure);

 private:
  int mSeconds;
  Result mFailure;
  ListReadsAwaitSaves* mOuter;
};

// Override rows (local id, global name, global id) of a device or interface.
Result LoadDeviceOverrideTable(cpStringTable& rows, int device);
Result LoadTargetOverrideTable(cpStringTable& rows, int iface);

// For a local override list: the global list's name and id and the device or
// interface that holds it (the one not found is left unchanged). Not found
// when no device or interface holds the list.
Result LoadOverrideRelation(std::string& name, int& global, int& device, int& iface, int local);
Result TargetParent(int& device, int iface);

Result DeleteTracker(int id);
Result DeleteSchedule(int id);
Result UpdateTargetLastFilter(int interfaceId, const std::string& name);

#endif
