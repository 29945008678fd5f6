#ifndef VANTREL_IMPORT_IMPORTER_H
#define VANTREL_IMPORT_IMPORTER_H

#include <string>

#include "base/Result.h"

#include "translate/ACLImport.h"

class AppList;
class cpBuffer;

// Stores one access list of a scanned text into one stored list: appended
// to it, replacing its entries, or as a new list. The change tracker and the
// import commands call it after a successful Scan of the same text on the
// same object. Every store goes through SaveACL with the "Import" event.
class Importer : public ACLImport {
 public:
  Importer() {}
  ~Importer() override {}

  // The parse messages of every call that reached the store, joined without
  // a separator; never cleared.
  std::string& Mesg() { return mMesg; }
  // The message of the last parse, also when it failed and was not added to
  // Mesg, so that a caller can tell a user why nothing was stored.
  const std::string& LastParseMessage() const { return mLastParse; }
  // Whether the last call stopped at a parse that failed.
  bool LastParseFailed() const { return mParseFailed; }

  // listId 0 or less creates a list named newName. A failed parse stores
  // nothing (its reason is LastParseMessage). With tracking a replaced list
  // whose entries are unchanged is not saved, and a remoteName missing from
  // a text that holds other lists reads as an empty list: the list was
  // removed on the device. Without tracking such a name counts as a failed
  // parse, so a typing error never empties or replaces a stored list. Ok
  // when a successful parse was stored, or when nothing needed storing; a
  // failed parse is refused with LastParseMessage, a failed load or save
  // answers that failure.
  Result ImportSingleAccessList(bool replace, int listId, const std::string& remoteName, const cpBuffer& text,
                              bool tracking, const std::string& newName);

 private:
  bool Parse(AppList& imported, const cpBuffer& text, const std::string& remoteName, bool tracking);
  bool ScanFound(const std::string& remoteName) const;
  std::string NotFoundMessage(const std::string& remoteName) const;
  // The stored list to change, with its entries when they are kept or
  // compared; fails when an existing one cannot be loaded.
  static Result LoadTarget(AppList& stored, int listId, const std::string& newName, bool withEntries);

  std::string mMesg;
  std::string mLastParse;
  bool mParseFailed = false;
};

#endif
