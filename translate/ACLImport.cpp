#include "translate/ACLImport.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/cpStringArray.h"
#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/ACLListCSV.h"
#include "acl/ACLUnroll.h"
#include "acl/AclXml.h"
#include "base/HugePages.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "base/cpsStrings.h"
#include "translate/CiscoLineIndex.h"
#include "translate/CiscoObjectGroups.h"
#include "translate/CiscoParser.h"
#include "translate/CiscoScanner.h"
#include "translate/IptablesParser.h"
#include "translate/JunosConfigIndex.h"
#include "translate/JunosParser.h"
#include "translate/JunosScanner.h"
#include "translate/JunosSetForm.h"
#include "translate/NetscreenParser.h"
#include "translate/WorkOnThreads.h"

namespace {

// Whether "-A" or "--append" lies in the text before its first NUL, as
// strstr answers for each. Both begin with a dash, so the dashes are walked
// once with the library's vectorised memchr and the bytes after each are
// compared in place: a configuration of another family may hold a dash on
// every line (ASA's "access-list"), and a call to compare at each cost more
// than the walk.
bool HoldsRuleOption(std::string_view text) {
  const char* end = text.data() + text.size();
  const char* at = text.data();
  while (const void* found = memchr(at, '-', static_cast<size_t>(end - at))) {
    const char* dash = static_cast<const char*>(found);
    const std::string_view rest(dash + 1, static_cast<size_t>(end - dash - 1));
    if (rest.substr(0, 1) == "A" || rest.substr(0, 7) == "-append")
      return memchr(text.data(), '\0', static_cast<size_t>(dash - text.data())) == nullptr;
    at = dash + 1;
  }
  return false;
}

// Reads the first count bytes of the file into a buffer of their size, a
// huge page of it at a time on up to four threads. The buffer is sized
// before the read so that it can be backed by huge pages: a read of many
// megabytes then faults a handful of times, not once per small page. With
// several threads each faults in the part it copies, for a thread's first
// touches of a fresh 8 MB cost about what its copy does; with one, the
// buffer is faulted in with one call. False when the file ends before
// count bytes.
bool ReadInSlices(cpBuffer& text, int file, uint64_t count) {
  constexpr size_t kSlice = kHugePageBytes;
  const unsigned threads = ThreadsWorth(count, kSlice, kMostFaultingThreads);
  const size_t size = static_cast<size_t>(count) + 1;
  auto* data = static_cast<unsigned char*>(threads > 1 ? AllocateHuge(size) : AllocateFill(size));
  if (!text.adopt(data, static_cast<uint32_t>(count))) {
    free(data);
    return false;
  }
  std::atomic<bool> shortRead{false};
  const size_t slices = static_cast<size_t>((count + kSlice - 1) / kSlice);
  WorkOnThreads(slices, threads, [&](size_t k) {
    size_t at = k * kSlice;
    const size_t end = std::min<size_t>(static_cast<size_t>(count), at + kSlice);
    while (at < end && !shortRead) {
      const ssize_t got = pread(file, data + at, end - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        shortRead = true;
        return;
      }
      at += static_cast<size_t>(got);
    }
  });
  return !shortRead;
}

}  // namespace

bool ACLImport::StartsWith(const cpStringArray& words, const cpStringArray& prefix, const char* caseMask,
                           const char* compareMask) {
  if (words.size() < prefix.size()) return false;
  for (uint32_t i = 0; i < prefix.size(); ++i) {
    if (compareMask && compareMask[i] != '1') continue;
    bool ignoreCase = caseMask && caseMask[i] == '1';
    int difference = ignoreCase ? strcasecmp(words[i], prefix[i]) : strcmp(words[i], prefix[i]);
    if (difference != 0) return false;
  }
  return true;
}

// In the order Scan tries them: CSV has the most certain signature, and the
// iptables reader refuses any text with more than a few foreign lines, so
// both go before the configuration scanners, which accept more.
const ACLImport::Family ACLImport::kFamilies[] = {
    {kFormatBinary, nullptr, &ACLImport::ImportBinary, nullptr},
    {kFormatCSV, &ACLImport::DetectCSV, &ACLImport::ImportCSV, nullptr},
    {kFormatIptables, &ACLImport::DetectIptables, &ACLImport::ImportIptables, &ACLImport::PrepareLines},
    {kFormatJunos, &ACLImport::DetectJunos, &ACLImport::ImportJunos, &ACLImport::PrepareJunos},
    {kFormatCisco, &ACLImport::DetectCisco, &ACLImport::ImportCisco, &ACLImport::PrepareCisco},
    {kFormatNetscreen, &ACLImport::DetectNetscreen, &ACLImport::ImportNetscreen, &ACLImport::PrepareLines},
    {kFormatXml, &ACLImport::DetectXml, &ACLImport::ImportXml, nullptr},
};

ACLImport::ACLImport() { mInterfaces.SetWidth(4); }

ACLImport::~ACLImport() {}

void ACLImport::ClearResults() {
  mLists.clear();
  mNetworks.clear();
  mServices.clear();
  mInterfaces.clear();
  mFormat = kFormatNone;
}

uint64_t ACLImport::MaxImportSize() {
  unsigned long configured = gConfig.GetConfigValue("MaxImportSize", 0ul);
  return configured > 0 ? configured : kDefaultMaxImportSize;
}

bool ACLImport::TooLarge(std::string& error, uint64_t size, uint64_t limit) {
  if (size <= limit) return false;
  error = "The text to import is " + std::to_string(size) + " bytes, more than the import limit (MaxImportSize) of " +
          std::to_string(limit) + " bytes";
  return true;
}

bool ACLImport::ReadFile(cpBuffer& text, std::string& error, const std::string& path) const {
  // Opened without waiting: a FIFO in a file's place is refused below, not
  // waited on. The open file's own size is read, whatever the path names later.
  const cpFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "Cannot read " + path;
    return false;
  }
  // A text is held whole in one buffer, which takes a byte less than 4 GB:
  // a larger file is refused as too large, never read in part.
  const uint64_t limit = std::min<uint64_t>(MaxImportSize(), UINT32_MAX - 1);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (TooLarge(error, size, limit)) return false;
  if (!ReadInSlices(text, file.get(), size)) {
    error = "Cannot read " + path;
    return false;
  }
  return true;
}

bool ACLImport::Scan(const cpBuffer& text) {
  ClearResults();
  mText.Forget();
  mRefusal.clear();
  mLimit = MaxImportSize();
  if (TooLarge(mRefusal, text.length(), mLimit)) return false;
  if (ACLList::CheckMagicNumber(text)) {
    mLists.PushCopy("");
    mFormat = kFormatBinary;
    return true;
  }
  // An empty text would read as an iptables rule set without rules.
  if (cpsStringIsAllWhitespace(text.c_str())) return false;
  mText.Read(text);
  Detect(text);
  if (mLists.empty() && mNetworks.empty() && mServices.empty()) {
    if (mRefusal.empty()) mRefusal = UnreadForm(mText.Whole());
    return false;
  }
  mRefusal.clear();
  mLists.SortCase();
  mNetworks.SortCase();
  mServices.SortCase();
  return true;
}

// A family that does not recognise the text leaves none of its findings
// to the next.
void ACLImport::Detect(const cpBuffer& text) {
  for (const Family& family : kFamilies) {
    if (!family.detect) continue;
    if ((this->*family.detect)(text)) {
      mFormat = family.format;
      return;
    }
    ClearResults();
  }
}

// The header row decides: the text's lines are not cut for it.
bool ACLImport::DetectCSV(const cpBuffer& text) {
  cpStringArray header;
  if (!header.PushCopy(Text(text).FirstLine()) || !DetectACLFromCSV(header)) return false;
  mLists.PushCopy("");
  return true;
}

// A saved rule set that offers no chain says why, in case no other family
// takes the text. A rule line begins with "-A" or "--append": a text holding
// neither (every configuration of another family, as a rule) is passed over
// with one walk over its dashes, its lines not read one by one.
bool ACLImport::DetectIptables(const cpBuffer& text) {
  // The lines end at the text's first NUL, as this search does.
  const char* whole = text.c_str();
  if (!whole || !HoldsRuleOption(std::string_view(whole, text.length()))) return false;
  return IptablesScanAccessLists(mLists, Text(text).Lines(), &mRefusal);
}

// Texts of a known kind that no reader takes, named so that their import
// does not just fail.
std::string ACLImport::UnreadForm(std::string_view text) {
  if (junos::IsSetForm(text)) return "JUNOS configuration in set form holds no firewall filter";
  return std::string();
}

// The index the scan builds serves every import after it, so the text's
// comments are protected once.
bool ACLImport::DetectJunos(const cpBuffer& text) {
  cpStringArray filters, second;
  if (!JuniperMayHoldFilters(text.c_str())) return false;
  if (!JuniperScanAccessLists(filters, second, mInterfaces, Text(text).Junos())) {
    mText.ForgetJunos();
    return false;
  }
  mLists.PushCopy(filters);
  mLists.PushCopy(second);
  return true;
}

bool ACLImport::DetectCisco(const cpBuffer& text) {
  return ScanCiscoAccessLists(mLists, mNetworks, mServices, mInterfaces, Text(text).Lines());
}

bool ACLImport::DetectNetscreen(const cpBuffer& text) {
  ConvertNetscreen netscreen;
  return netscreen.ScanAccessLists(mLists, Text(text).Lines());
}

bool ACLImport::DetectXml(const cpBuffer& text) {
  ACLList scratch;
  AclXml xml;
  // A refused document is still offered, so that its import says why.
  if (!xml.Read(scratch, std::string(text.c_str(), text.length())) && !xml.Refused()) return false;
  mLists.PushCopy(scratch.GetComment());
  return true;
}

bool ACLImport::ImportList(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name,
                           bool keepRemarks, bool /*second*/, ACLNameHooks* /*hooks*/) {
  list.clear();
  const Family* family = FindFamily();
  if (!family) {
    error = "Cannot interpret list format";
    return false;
  }
  if (TooLarge(error, text.length(), mLimit)) return false;
  if (!(this->*family->import)(list, error, text, name, keepRemarks)) return false;
  // A source written as 10.1.2.3/8 means the network 10.0.0.0/8.
  for (ACLEntry* e = list.GetList(); e; e = e->Next()) {
    if (!e->mSourceIsNetwork) ACLEntry::MaskAddress(&e->mSource, static_cast<int>(e->mSourceCIDR));
    if (!e->mTargetIsNetwork) ACLEntry::MaskAddress(&e->mTarget, static_cast<int>(e->mTargetCIDR));
  }
  return true;
}

// The lists share only what the preparation built, read and never changed;
// each thread fills its own lists, making their rules from a pool of its own.
// What the preparation could not build a reader builds at its first list,
// so then one thread reads them all. Threads that cannot be started leave
// their lists to the others.
void ACLImport::ImportLists(std::vector<ListImport>& imports, const cpBuffer& text, const ListImportOptions& options) {
  const Family* family = FindFamily();
  const bool shared = !family || !family->prepare || (this->*family->prepare)(text);
  unsigned threads = options.threads > 0 ? options.threads : ImportThreads(text.length(), imports.size());
  if (!shared) threads = 1;
  WorkOnThreads(imports.size(), threads, [&](size_t i) {
    HugeRuleBlocks huge;
    ListImport& one = imports[i];
    one.ok = ImportList(*one.list, one.error, text, one.name, options.keepRemarks, /*second=*/false, nullptr);
  });
}

// A thread is worth starting for about a quarter megabyte of text, some
// milliseconds of reading; more than eight seldom pay for the memory
// traffic they add.
unsigned ACLImport::ImportThreads(uint64_t textLength, size_t lists) {
  constexpr uint64_t kBytesPerThread = 256u << 10;
  constexpr unsigned kMostThreads = 8;
  const unsigned worth = ThreadsWorth(textLength, kBytesPerThread, kMostThreads);
  return lists < worth ? static_cast<unsigned>(std::max<size_t>(lists, 1)) : worth;
}

bool ACLImport::PrepareLines(const cpBuffer& text) {
  Text(text).Lines();
  return Text(text).HasLines();
}

// The Cisco and JUNOS indexes are built whole, of whatever lines were cut;
// the Cisco one holds the object groups too.
bool ACLImport::PrepareCisco(const cpBuffer& text) {
  Text(text).Cisco();
  return true;
}

bool ACLImport::PrepareJunos(const cpBuffer& text) {
  Text(text).Junos().ParsedPrefixLists();
  return true;
}

const ACLImport::Family* ACLImport::FindFamily() const {
  for (const Family& family : kFamilies) {
    if (family.format == mFormat) return &family;
  }
  return nullptr;
}

bool ACLImport::ImportBinary(ACLList& list, std::string& error, const cpBuffer& text, const std::string&, bool) {
  if (list.ReadFromBuffer(text) != 0) return true;
  error = "Cannot read the list store: " + list.ReadError();
  return false;
}

bool ACLImport::ImportCSV(ACLList& list, std::string& error, const cpBuffer& text, const std::string&, bool) {
  cpStringArray messages;
  if (ConvertCSVToACL(list, messages, text.c_str())) return true;
  messages.Join(error, "\n");
  return false;
}

// The scan offered this text as a rule set, so the count of failing lines
// does not refuse it: the reading takes what it can of it, naming every line
// it leaves out. A denying line it cannot read still refuses it. (A reading
// that keeps the count gives the same list whenever it succeeds.)
bool ACLImport::ImportIptables(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name,
                               bool) {
  return ConvertIptablesToACL(list, error, Text(text).Lines(), name == "INPUT", /*second=*/true);
}

// A filter may stand under "family inet" or "family inet6"; the family where
// it is found answers, with every message of its reading, on success too.
// When it is in neither, the second attempt's reason is the one reported,
// unless it only says it found nothing.
bool ACLImport::ImportJunos(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name,
                            bool keepRemarks) {
  std::string firstError, secondError;
  const JunosConfigIndex& config = Text(text).Junos();
  bool found = false;
  bool ok = ConvertJuniperData(list, firstError, config, name, false, &found);
  if (found) {
    error = firstError;
  } else {
    ok = ConvertJuniperData(list, secondError, config, name, true, &found);
    bool secondSays = !secondError.empty() && secondError.find("not found") == std::string::npos;
    error = found || secondSays ? secondError : firstError;
  }
  if (ok && !keepRemarks) StripCommentOnly(list);
  return ok;
}

bool ACLImport::ImportCisco(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name,
                            bool keepRemarks) {
  char* message = nullptr;
  bool ok = ConvertCiscoToACL(list, Text(text).Cisco(), name.c_str(), &message, keepRemarks);
  if (message) {
    error = message;
    free(message);
  } else if (!ok) {
    error = "No entry of access list " + name + " can be read";
  }
  return ok;
}

bool ACLImport::ImportNetscreen(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name,
                                bool) {
  ConvertNetscreen netscreen;
  return netscreen.ToACL(list, error, Text(text).Lines(), name);
}

// The reader's texts (entries left out, or the refusal) go to the caller on
// success as on failure.
bool ACLImport::ImportXml(ACLList& list, std::string& error, const cpBuffer& text, const std::string&, bool) {
  AclXml xml;
  bool ok = xml.Read(list, std::string(text.c_str(), text.length()));
  if (!xml.ReadErrors().empty()) xml.ReadErrors().Join(error, "\n");
  return ok;
}

bool ACLImport::ImportNetwork(ACLList& object, std::string& error, const cpBuffer& text, const std::string& group) {
  return ImportGroup(LoadNetworkObjectGroup, object, error, text, group);
}

bool ACLImport::ImportService(ACLList& object, std::string& error, const cpBuffer& text, const std::string& group) {
  return ImportGroup(LoadServiceObjectGroup, object, error, text, group);
}

bool ACLImport::ImportGroup(GroupLoader load, ACLList& object, std::string& error, const cpBuffer& text,
                            const std::string& group) {
  if (mFormat != kFormatCisco) return false;
  if (TooLarge(error, text.length(), mLimit)) return false;
  return load(object, error, Text(text).Groups(), group);
}

ImportText& ACLImport::Text(const cpBuffer& text) {
  if (!mText.Holds(text)) mText.Read(text);
  return mText;
}
