#ifndef VANTREL_TRANSLATE_ACLIMPORT_H
#define VANTREL_TRANSLATE_ACLIMPORT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "translate/ImportText.h"

class ACLList;
class ACLNameHooks;
class ObjectGroupIndex;
class cpBuffer;

// The door through which foreign text becomes a list: Scan recognises what a
// text is (binary list store, CSV, iptables-save, JUNOS, Cisco, Netscreen or
// the XML list document) and names what can be imported from it; ImportList,
// ImportNetwork and ImportService then convert one name of that text. The
// caller passes the same text to every import; the object keeps, with the
// scan's result, the text's lines cut once (when a reader asks for them), so
// importing every list of a large configuration reads it once rather than
// once per list. A text that is not the buffer scanned is cut anew.
class ACLImport {
 public:
  // The largest text accepted, unless the configuration's "MaxImportSize"
  // (a byte count, k, m and g multipliers allowed) says otherwise.
  static constexpr uint64_t kDefaultMaxImportSize = 64ull << 20;

  ACLImport();
  virtual ~ACLImport();

  // True when a format was recognised and it holds a list or object group.
  // A text above the import limit is refused before any of it is read, with
  // the reason in GetRefusal.
  bool Scan(const cpBuffer& text);
  // Reads a file to import, refusing one above the import limit before
  // reading it; false with a message in error.
  bool ReadFile(cpBuffer& text, std::string& error, const std::string& path) const;
  // The limit in force: the configured value, or the default when none is set
  // or the value is no positive number.
  static uint64_t MaxImportSize();
  // Why the last scan refused its text; "" when it did not.
  const std::string& GetRefusal() const { return mRefusal; }
  // Sub-list, network and service names stay as the family parser leaves
  // them; the hooks and the second flag are accepted for the callers and not
  // consulted. Host bits beyond a plain address's prefix are cleared. The
  // family reader's messages reach error on success as on failure: lines
  // left out are named, and a list with a denying line the reader cannot
  // read is refused (false) with that line named.
  bool ImportList(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name,
                  bool keepRemarks, bool second, ACLNameHooks* hooks);
  // One list of ImportLists: the caller's list to fill, of any kind, its
  // name, and what ImportList answers for it.
  struct ListImport {
    ACLList* list = nullptr;
    std::string name;
    std::string error;
    bool ok = false;
  };
  struct ListImportOptions {
    bool keepRemarks = true;
    // 0: as many as the text's size repays, at most eight.
    unsigned threads = 0;
  };
  // Imports each list as ImportList does, after a Scan of the same text. The
  // lists of a configuration are independent, so a large text's lists are
  // read on several threads; every list, answer and message is the one
  // ImportList gives, whatever the number of threads.
  void ImportLists(std::vector<ListImport>& imports, const cpBuffer& text, const ListImportOptions& options);
  // Cisco object groups; false, error untouched, after any other scan.
  bool ImportNetwork(ACLList& object, std::string& error, const cpBuffer& text, const std::string& group);
  bool ImportService(ACLList& object, std::string& error, const cpBuffer& text, const std::string& group);

  const cpStringArray& GetLists() const { return mLists; }
  const cpStringArray& GetNetworks() const { return mNetworks; }
  const cpStringArray& GetServices() const { return mServices; }
  const cpStringTable& GetInterfaces() const { return mInterfaces; }

  // Whether the words of a line begin with the prefix words. Position i is
  // compared only when compareMask is null or has '1' there, and without
  // regard to case when caseMask has '1' there. A line shorter than the
  // prefix never matches; an empty prefix always does.
  static bool StartsWith(const cpStringArray& words, const cpStringArray& prefix, const char* caseMask,
                         const char* compareMask);

 private:
  // Format codes of a scan; numbered as stored, not in the order tried.
  enum Format {
    kFormatNone = 0,
    kFormatBinary = 1,
    kFormatJunos = 2,
    kFormatIptables = 3,
    kFormatCSV = 4,
    kFormatCisco = 5,
    kFormatNetscreen = 6,
    kFormatXml = 7,
  };
  typedef bool (ACLImport::*Detector)(const cpBuffer& text);
  typedef bool (ACLImport::*Preparer)(const cpBuffer& text);
  typedef bool (ACLImport::*Importer)(ACLList& list, std::string& error, const cpBuffer& text,
                                      const std::string& name, bool keepRemarks);
  static bool TooLarge(std::string& error, uint64_t size, uint64_t limit);
  struct Family {
    Format format;
    Detector detect;
    Importer import;
    // Builds, before the lists are read on several threads, what the
    // family's reader would otherwise build at its first list, and answers
    // whether it is built; null when the reader shares nothing between lists.
    Preparer prepare;
  };
  static const Family kFamilies[];

  void ClearResults();
  void Detect(const cpBuffer& text);
  bool DetectCSV(const cpBuffer& text);
  bool DetectIptables(const cpBuffer& text);
  bool DetectJunos(const cpBuffer& text);
  bool DetectCisco(const cpBuffer& text);
  bool DetectNetscreen(const cpBuffer& text);
  bool DetectXml(const cpBuffer& text);
  // Why no reader takes a text of a known kind; "" for any other text.
  static std::string UnreadForm(std::string_view text);

  bool ImportBinary(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name, bool keepRemarks);
  bool ImportCSV(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name, bool keepRemarks);
  bool ImportIptables(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name,
                      bool keepRemarks);
  bool ImportJunos(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name, bool keepRemarks);
  bool ImportCisco(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name, bool keepRemarks);
  bool ImportNetscreen(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name,
                       bool keepRemarks);
  bool ImportXml(ACLList& list, std::string& error, const cpBuffer& text, const std::string& name, bool keepRemarks);
  const Family* FindFamily() const;
  bool PrepareLines(const cpBuffer& text);
  bool PrepareCisco(const cpBuffer& text);
  bool PrepareJunos(const cpBuffer& text);
  // How many threads read the lists of a text: one for a small text, where
  // starting threads costs more than they save.
  static unsigned ImportThreads(uint64_t textLength, size_t lists);
  typedef bool (*GroupLoader)(ACLList& object, std::string& problems, const ObjectGroupIndex& groups,
                              const std::string& name);
  bool ImportGroup(GroupLoader load, ACLList& object, std::string& error, const cpBuffer& text,
                   const std::string& group);
  // The lines of text: those cut at the scan when it is the same buffer.
  ImportText& Text(const cpBuffer& text);

  cpStringArray mLists;
  cpStringArray mNetworks;
  cpStringArray mServices;
  cpStringTable mInterfaces;
  int mFormat = kFormatNone;
  // The import limit as the last scan read it: the imports after it hold
  // to the same limit without reading the configuration again.
  uint64_t mLimit = kDefaultMaxImportSize;
  ImportText mText;
  std::string mRefusal;
};

#endif
