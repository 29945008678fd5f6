#ifndef VANTREL_RECORDS_LISTREBUILD_H
#define VANTREL_RECORDS_LISTREBUILD_H

#include <string>

#include "base/Result.h"

class AppList;
class cpBuffer;

// Fills list with the version of list listId as it stood before the change
// of history row logId, by applying the stored reverse diffs to the current
// version, newest first. Reads only, though a save of the list waits while
// the current version and its history are read; list keeps its own time and
// flags and is left as it was when the rebuild fails.
Result LoadLogACL(AppList& list, int listId, int logId);

// A file in the diff form back as the binary store: each line decoded from
// Base64, joined without separator; out is left alone when that fails.
Result RebuildPatchedFile(cpBuffer& out, const std::string& path);

#endif
