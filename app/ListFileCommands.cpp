#include "app/ListFileCommands.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "acl/ACLListCSV.h"
#include "acl/ACLUnroll.h"
#include "acl/AclXml.h"
#include "app/MiscTools.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpSafeOpen.h"
#include "import/Importer.h"
#include "records/AppList.h"
#include "records/ListLookup.h"

namespace {

bool IsStandardStream(const std::string& file) { return file == "-"; }

// What writes a text piece by piece, what starts it again (only a file
// can), and what makes the text through them.
using TextWriter = std::function<bool(const std::string&)>;
using TextRestart = std::function<bool()>;
using TextMaker = std::function<bool(const TextWriter&, const TextRestart&)>;

// Export runs as root, often into a folder another account may write. A
// target that is there and is not a plain file of one name (a link, a FIFO,
// a second name of another file) is refused; the list goes into a new file
// made in the folder and renamed over the target, so whatever is swapped in
// meanwhile is replaced, never written through. A path with a symbolic link
// anywhere along it is refused: each folder is opened without following one.
bool TargetReplaceable(const std::string& path) {
  struct stat existing;
  return lstat(path.c_str(), &existing) != 0 || (S_ISREG(existing.st_mode) && existing.st_nlink == 1);
}

cpFreshFile ExportTarget() {
  cpFreshFile how;
  how.refuseLinkedFolder = true;
  return how;
}

bool WriteOutputFile(const std::string& path, const std::function<bool(int fd)>& fill) {
  if (!TargetReplaceable(path)) return false;
  cpFd fd(cpWriteFresh(path, ExportTarget(), fill));
  if (fd.get() < 0 && errno == ELOOP) {
    fprintf(stderr, "Refusing to write %s: %s is a symbolic link\n", path.c_str(), cpFirstLinkIn(path).c_str());
  }
  return fd.get() >= 0 && fd.Close();
}

bool WriteOutputFile(const std::string& path, const TextMaker& make) {
  return WriteOutputFile(path, [&make](int out) {
    return make([out](const std::string& text) { return cpWriteAll(out, text); },
                [out] { return ftruncate(out, 0) == 0 && lseek(out, 0, SEEK_SET) == 0; });
  });
}

// A large list's text goes out as it is made, never held whole.
bool WriteOutput(const std::string& file, const TextMaker& make) {
  if (!IsStandardStream(file)) return WriteOutputFile(file, make);
  return make([](const std::string& text) { return fwrite(text.data(), 1, text.size(), stdout) == text.size(); },
              [] { return false; }) &&
         fflush(stdout) == 0;
}

// Whether every object that an entry of list refers to is present in root.
bool ReferencesPresent(AppList& root, const ACLList& list) {
  for (const ACLEntry* e = list.GetList(); e != nullptr; e = e->Next()) {
    if ((e->mHasSublist && e->mSublistID != root.GetID() && !root.GetSublistByID(e->mSublistID, false)) ||
        (e->mSourceIsNetwork && !root.GetNetworkByID(e->mSourceNetworkID, false)) ||
        (e->mTargetIsNetwork && !root.GetNetworkByID(e->mTargetNetworkID, false)) ||
        (e->mSourceIsService && !root.GetServiceByID(e->mSourceServiceID, false)) ||
        (e->mTargetIsService && !root.GetServiceByID(e->mTargetServiceID, false))) {
      return false;
    }
  }
  return true;
}

// The loader skips a referenced list it cannot read; written out, the rules
// referring to it would be dropped without a word, so a list that is not
// whole is not written. The referenced lists are those stored now, not the
// old copies the list's store may keep.
bool LoadDependents(AppList& list) {
  LoadDependentsAsStored(list);
  if (!ReferencesPresent(list, list)) return false;
  const cpPtrArray& sublists = list.Sublists();
  for (uint32_t i = 0; i < sublists.size(); ++i) {
    if (!ReferencesPresent(list, *static_cast<const ACLList*>(sublists.Get(i)))) return false;
  }
  return true;
}

void Unroll(AppList& list) {
  UnrollSublists(list, /*copy=*/false);
  UnrollNetworks(list, /*onlyForExcepts=*/false, /*keepObjects=*/false);
  UnrollServices(list, /*onlyForExcepts=*/false, /*alsoWhenTargetRestricted=*/false, /*keepObjects=*/false);
}

bool WriteStore(AppList& list, const std::string& file) {
  Unroll(list);
  fprintf(stderr, "Saving list %s to %s\n", list.GetComment(), file.c_str());
  // The store goes out a piece at a time as it is made: a large list's store
  // is never held whole, and its tens of megabytes are never touched twice.
  if (IsStandardStream(file)) {
    auto put = [](const unsigned char* bytes, size_t count) { return fwrite(bytes, 1, count, stdout) == count; };
    return list.WriteStore(put, /*expanded=*/true) && fflush(stdout) == 0;
  }
  return WriteOutputFile(file, [&list](int out) {
    return list.WriteStore([out](const unsigned char* bytes, size_t count) { return cpWriteAll(out, bytes, count); },
                           /*expanded=*/true);
  });
}

bool WriteCSV(AppList& list, const std::string& file) {
  Unroll(list);
  fprintf(stderr, "Saving list %s as CSV to %s\n", list.GetComment(), file.c_str());
  if (WriteOutput(file, [&list](const TextWriter& write, const TextRestart&) { return WriteACLAsCSV(list, write); }))
    return true;
  fprintf(stderr, "Error writing to %s\n", file.c_str());
  return false;
}

bool WriteXml(AppList& list, const std::string& file) {
  fprintf(stderr, "Saving list %s as XML to %s\n", list.GetComment(), file.c_str());
  bool notConverted = false;
  bool written = WriteOutputFile(file, [&list, &notConverted](const TextWriter& write, const TextRestart& restart) {
    bool writeFailed = false;
    auto noted = [&write, &writeFailed](const std::string& text) { return write(text) || !(writeFailed = true); };
    auto restarted = [&restart, &writeFailed] { return restart() || !(writeFailed = true); };
    AclXml xml;
    bool made = xml.Write(noted, restarted, list, -1, 0);
    notConverted = !made && !writeFailed;
    return made;
  });
  if (written) return true;
  if (notConverted) {
    fputs("Error converting list to XML\n", stderr);
  } else {
    fprintf(stderr, "Error writing to %s\n", file.c_str());
  }
  return false;
}

// Network and service lists are written only as XML.
bool FormSupported(ListFileForm form, const AppList& list) {
  if (form == ListFileForm::kXml) return true;
  if (list.GetListType() == ACLListNetwork) {
    fputs("Network export only supported in xml format\nNetwork export will be added in a future update\n", stderr);
    return false;
  }
  if (list.GetListType() == ACLListService) {
    fputs("Service export only supported in xml format\nService export will be added in a future update\n", stderr);
    return false;
  }
  return true;
}

}  // namespace

Result ExportListCommand(ListFileForm form, const std::string& text, const std::string& file) {
  AppList list;
  Result loaded = LoadRecordArgument(list, text, /*quiet=*/false);
  if (!loaded.IsOk()) return loaded;
  if (!FormSupported(form, list)) return Reported();
  bool ok = LoadDependents(list);
  if (!ok) {
    fprintf(stderr, "Unable to load dependencies of list ID %d from database.\n", list.ID());
  } else if (form == ListFileForm::kStore) {
    ok = WriteStore(list, file);
  } else {
    ok = form == ListFileForm::kCSV ? WriteCSV(list, file) : WriteXml(list, file);
  }
  if (!ok) fprintf(stderr, "Unable to save list to file %s\n", file.c_str());
  return ok ? Result::Ok() : Reported();
}

Result PrintListFileCommand(const std::string& file) {
  ACLList list;
  bool read = IsStandardStream(file) ? list.ReadFromFile(stdin) : list.ReadFromFile(file);
  if (!read) {
    fprintf(stderr, "Unable to read ACL from %s\n", file.c_str());
    return Reported();
  }
  printf("Comment: %s\nID: %u\nVersion: %d\n--\n", list.GetComment(), list.GetID(), list.Version());
  bool printed = list.PrintList(stdout);
  if (printed && list.GetList() != nullptr) putchar('\n');
  if (printed && fflush(stdout) == 0) return Result::Ok();
  fprintf(stderr, "Unable to write the list of %s to standard output: %s\n", file.c_str(), strerror(errno));
  return Reported();
}

namespace {

// The command reads as the account it runs as (the web account, not root),
// which a file readable only by its owner shuts out: the message says so.
bool ReadInput(cpBuffer& text, const std::string& file) {
  errno = 0;
  bool read = IsStandardStream(file) ? cpReadWholeStream(text, stdin) : cpReadWholeStream(text, file.c_str());
  if (read) return true;
  int cause = errno;
  const struct passwd* account = getpwuid(geteuid());
  std::string who = account ? account->pw_name : std::to_string(geteuid());
  fprintf(stderr, "Unable to read from %s%s%s (the command reads files as the account %s)\n", file.c_str(),
          cause ? ": " : "", cause ? strerror(cause) : "", who.c_str());
  return false;
}

// The list a command names, found without reading its entries: the import
// reads them once, where it needs them, and a large list is never held twice.
class ListHeader : public AppList {
 public:
  Result Load(int id) override { return LoadLight(id, /*includeDeleted=*/true); }
};

// The scan leaves no message of its own: its refusal, or the reason every
// parse of an unrecognised text gives.
void ReportScanFailure(Importer& importer) {
  std::string reason = importer.Mesg();
  if (reason.empty()) reason = importer.GetRefusal();
  if (reason.empty()) reason = "Cannot interpret list format";
  fprintf(stderr, "%s\n", reason.c_str());
}

void PrintNames(const cpStringArray& names) {
  for (uint32_t i = 0; i < names.size(); ++i) fprintf(stderr, "%s\n", names.Get(i));
}

// The name of the list to import; false, with the reason, when the file
// holds none, or several and the selection does not choose, or not the one
// selected. A format whose one list has no name takes any selection.
bool ChooseList(std::string& chosen, const Importer& importer, const std::string& file, const std::string& selection) {
  const cpStringArray& names = importer.GetLists();
  if (names.size() == 0) {
    fprintf(stderr, "No access list found in %s\n", file.c_str());
    return false;
  }
  bool unnamed = names.size() == 1 && *names.Get(0) == '\0';
  if (selection.empty() || unnamed) {
    if (names.size() == 1) {
      chosen = names.Get(0);
      return true;
    }
    fputs("There is more than one ACL in  the file.\nYou must select specify one of these access-lists:\n", stderr);
    PrintNames(names);
    return false;
  }
  for (uint32_t i = 0; i < names.size(); ++i) {
    if (selection != names.Get(i)) continue;
    chosen = selection;
    return true;
  }
  fprintf(stderr, "Access list \"%s\" was not found in the text\nIt holds these access-lists:\n", selection.c_str());
  PrintNames(names);
  return false;
}

}  // namespace

Result ImportListCommand(bool replace, const std::string& file, const std::string& text, const std::string& selection) {
  cpBuffer input;
  if (!ReadInput(input, file)) return Reported();
  Importer importer;
  if (!importer.Scan(input)) {
    ReportScanFailure(importer);
    return Reported();
  }
  ListHeader target;
  // Only a list that is not there is made anew: a lookup that failed (the
  // database restarting) must not put the rules into a new list of the name.
  const Result found = LoadRecordArgument(target, text, /*quiet=*/true);
  if (!found.IsOk() && found.GetCode() != Result::Code::kNotFound) return found;
  const int targetId = found.IsOk() ? target.ID() : 0;
  std::string chosen;
  if (!ChooseList(chosen, importer, file, selection)) return Reported();
  Result stored = importer.ImportSingleAccessList(replace, targetId, chosen, input, /*tracking=*/false, text);
  // A failed parse leaves the import message as it was; its reason is shown
  // instead, and is all there is to say.
  const std::string& message = !stored.IsOk() && importer.Mesg().empty() ? importer.LastParseMessage() : importer.Mesg();
  if (!message.empty()) fprintf(stderr, "%s\n", message.c_str());
  return importer.LastParseFailed() ? Reported() : stored;
}
