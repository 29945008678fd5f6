#include "records/ListDiff.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "acl/ACLList.h"
#include "base/InstallPaths.h"
#include "base/cpArc4Random.h"
#include "base/cpBase64.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpPipeChild.h"
#include "records/ListDiffText.h"

namespace {

const char kTempPrefix[] = "difftemp";
const char kNotCompared[] = "The list's changes could not be compared";

// A comparison that failed, its cause (a full temporary folder, a lost
// session) told once after the general words.
Result NotCompared(const Result& failed) {
  const std::string& cause = failed.Message();
  if (cause.empty() || cause == kNotCompared) return failed.WithMessage(kNotCompared);
  return failed.WithMessage(std::string(kNotCompared) + ": " + cause);
}

// Sixteen characters of 32 (80 bits) from the random source go in front of
// the unique part that the temporary-file maker adds.
const int kRandomCharacters = 16;

// A file this old is a leftover of a process that died: no diff or patch
// takes an hour.
const time_t kLeftoverAge = 60 * 60;

bool RandomPrefix(std::string& prefix) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  prefix = kTempPrefix;
  for (int i = 0; i < kRandomCharacters; ++i) {
    uint32_t value = 0;
    if (!cp::arc4random_checked(value)) return false;
    prefix += kAlphabet[value % 32];
  }
  return true;
}

// Once per process, before its first temporary file.
void RemoveLeftoversOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  RemoveLeftoverDiffFiles(time(nullptr) - kLeftoverAge);
}

// Runs a program found through PATH with the given arguments.
int RunProgram(cpBuffer& out, std::initializer_list<const char*> argv) {
  PipeChild child;
  for (const char* arg : argv) child.PushCopy(arg);
  return child.PipeFrom(out);
}

}  // namespace

DiffTempFile::~DiffTempFile() {
  if (!mPath.empty()) RemoveTempFile(mPath);
}

Result DiffTempFile::Write(const cpBuffer& data) {
  RemoveLeftoversOnce();
  std::string prefix;
  Result written = Result::Failed("Could not name a temporary file: the random source failed");
  if (RandomPrefix(prefix)) {
    written = WriteTempFile(mPath, prefix.c_str(), data);
    if (written.IsOk()) return written;
    written = written.WithMessage("Could not write temporary file: " + written.Message());
  }
  cpDebug("%s", written.Message().c_str());
  return written;
}

Result DiffTempFile::WriteList(ACLList& list) {
  cpBuffer text;
  if (!list.WriteForDiff(text)) return Result::Failed("The list could not be written in its diff form");
  return Write(text);
}

Result ProgramDiff(cpBuffer& out, const DiffTempFile& after, const DiffTempFile& before) {
  out.clear();
  int result = RunProgram(out, {"diff", "--", after.Path().c_str(), before.Path().c_str()});
  // diff's output and its complaints share the pipe: a difference in the
  // normal format always starts with a line number, a complaint never does.
  const bool answered = result == 0 ? out.length() == 0 : result == -1 && out.length() > 0 && isdigit(out.data()[0]);
  if (answered) return Result::Ok();
  return Result::Failed("diff failed: " + std::string(out.c_str(), out.length()));
}

namespace {

// The diff form of a list read a line at a time: a line's key is the bytes
// its Base64 text encodes.
class ListDiffText : public DiffText {
 public:
  explicit ListDiffText(ACLList& list) : mList(list) {}
  // Every reading after the first takes the checksum the first found.
  void Restart() override { mLines.emplace(mList, mStoreSum); }
  std::optional<std::string_view> Next() override {
    const unsigned char* bytes = nullptr;
    size_t count = 0;
    if (!mLines) return std::nullopt;
    if (!mLines->Next(bytes, count)) {
      mStoreSum = mLines->StoreSum();
      return std::nullopt;
    }
    return std::string_view(reinterpret_cast<const char*>(bytes), count);
  }
  uint64_t TextLength(std::string_view key) const override { return cpBase64Length(key.size()) + 1; }
  void Append(DiffSink& sink, std::string_view key) override {
    mText.resize(TextLength(key));
    char* end = cpBase64EncodeTo(mText.data(), reinterpret_cast<const unsigned char*>(key.data()), key.size());
    *end = '\n';
    sink.Append(mText.data(), mText.size());
  }

 private:
  ACLList& mList;
  std::optional<ACLList::DiffLines> mLines;
  std::optional<uint32_t> mStoreSum;
  std::vector<char> mText;
};

// Each version's text is written to its file and let go before the next is
// made. The program's output goes straight into plainOut when the sink is
// that buffer.
Result AskProgram(DiffSink& sink, cpBuffer* plainOut, ACLList& list, ACLList& previous) {
  DiffTempFile afterFile;
  DiffTempFile beforeFile;
  Result written = afterFile.WriteList(list);
  if (written.IsOk()) written = beforeFile.WriteList(previous);
  if (!written.IsOk()) return written;
  if (plainOut != nullptr) return ProgramDiff(*plainOut, afterFile, beforeFile);
  cpBuffer plain;
  written = ProgramDiff(plain, afterFile, beforeFile);
  if (written.IsOk()) written = sink.Reserve(plain.length());
  if (!written.IsOk()) return written;
  sink.Append(plain.c_str(), plain.length());
  return sink.Finish();
}

// The versions' texts are never held whole unless the program is asked.
Result WriteReverseDiff(DiffSink& sink, cpBuffer* plainOut, ACLList& list, ACLList& previous) {
  ListDiffText after(list);
  ListDiffText before(previous);
  QuickDiff quick = SingleHunkDiff(sink, after, before);
  if (quick == QuickDiff::kAskProgram) return AskProgram(sink, plainOut, list, previous);
  if (quick == QuickDiff::kWritten) return Result::Ok();
  const Result written = sink.Finish();
  return written.IsOk() ? Result::Failed(kNotCompared) : written;
}

}  // namespace

Result ReverseListDiff(cpBuffer& out, ACLList& list, ACLList& previous) {
  DiffSink sink(out);
  return NotCompared(WriteReverseDiff(sink, &out, list, previous));
}

Result StreamReverseListDiff(DataStream& stream, ACLList& list, ACLList& previous) {
  DiffSink sink(stream);
  return NotCompared(WriteReverseDiff(sink, nullptr, list, previous));
}

Result ApplyListPatch(const std::string& patchPath, const std::string& workingPath) {
  cpBuffer out;
  // -f never asks and never guesses a reversed patch; rejects are discarded.
  int result = RunProgram(out, {"patch", "-f", "-s", "--no-backup-if-mismatch", "--reject-file=-", "-i",
                                patchPath.c_str(), workingPath.c_str()});
  if (result == 0) return Result::Ok();
  cpDebug("patch command failed");
  cpBuffer where;
  if (RunProgram(where, {"which", "patch"}) != 0)
    return Result::Failed("Could not find 'patch' command: Contact your System Administrator");
  return Result::Refused("The change does not apply to the list");
}

int RemoveLeftoverDiffFiles(time_t olderThan) {
  std::string folder = TempDir();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  const size_t prefixLength = strlen(kTempPrefix);
  while (struct dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, kTempPrefix, prefixLength) != 0) continue;
    struct stat info;
    std::string path = folder + entry->d_name;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtime >= olderThan) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  closedir(dir);
  if (removed > 0) cpLog(5, "Removed %d leftover temporary files of list comparisons", removed);
  return removed;
}
