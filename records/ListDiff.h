#ifndef VANTREL_RECORDS_LISTDIFF_H
#define VANTREL_RECORDS_LISTDIFF_H

#include <ctime>
#include <string>

#include "base/Result.h"
#include "db/DataStream.h"

class ACLList;
class cpBuffer;

// A temporary file of ours ("difftemp" prefix, then a name from the random
// source) that is removed when the object goes away, whatever happened in
// between. The first one a process makes first removes the leftovers of
// processes that died holding theirs.
class DiffTempFile {
 public:
  DiffTempFile() {}
  ~DiffTempFile();
  DiffTempFile(const DiffTempFile&) = delete;
  DiffTempFile& operator=(const DiffTempFile&) = delete;
  Result Write(const cpBuffer& data);
  // The list in its diff form: every piece of the binary store on a Base64 line.
  Result WriteList(ACLList& list);
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

// The host's diff output that turns list's text back into previous's text
// (their diff forms: every piece of the binary store on a Base64 line); an
// empty out means the two do not differ. The usual changes (entries added,
// removed, changed or all replaced) are compared in this process, to the
// same bytes; any other runs diff with an argument vector.
Result ReverseListDiff(cpBuffer& out, ACLList& list, ACLList& previous);
// The same written on to a stream as it is made (nothing when the two
// do not differ), so the history stores it without holding it whole.
Result StreamReverseListDiff(DataStream& stream, ACLList& list, ACLList& previous);

// The host diff program's normal-format output that turns after's text into
// before's; fails when the program complained instead.
Result ProgramDiff(cpBuffer& out, const DiffTempFile& after, const DiffTempFile& before);

// Applies a diff to the file in place with the host's patch program. A patch
// that does not apply is refused and leaves no reject or backup file; a
// missing patch program is a failure that says so.
Result ApplyListPatch(const std::string& patchPath, const std::string& workingPath);

// Removes the temporary files of list comparisons in the temporary directory
// last changed before olderThan; answers how many were removed.
int RemoveLeftoverDiffFiles(time_t olderThan);

#endif
