#ifndef VANTREL_TRANSLATE_CISCOLINEINDEX_H
#define VANTREL_TRANSLATE_CISCOLINEINDEX_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ObjectGroupIndex;
class cpStringArray;

// What the reading of one access list needs to know of a whole Cisco
// configuration, found in one pass for all its lists: the lines inside
// banners (never read), the module markers (read into every list), the
// lines that end an open "ip access-list" block, and for every list name the
// lines that name it after "access-list", the name compared exactly. Reading a list then visits its own
// lines only, so reading every list of a configuration costs one pass over
// it, not one per list. A large configuration is indexed in slices of its
// lines on threads of their own, with the same result.
class CiscoLineIndex {
 public:
  struct Options {
    // Each list is read by visiting every line, the plain way the index
    // must agree with.
    bool everyLine = false;
    // How many slices the lines are indexed in, on as many threads as the
    // processors allow; 0 lets the lines' count decide.
    unsigned slices = 0;
  };

  explicit CiscoLineIndex(const cpStringArray& lines) : CiscoLineIndex(lines, Options()) {}
  CiscoLineIndex(const cpStringArray& lines, const Options& options);
  ~CiscoLineIndex();

  const cpStringArray& Lines() const { return mLines; }
  // Whether a "PIX Version" or "ASA Version" line says which family the text is.
  bool NamesPixOrAsa() const { return mPixOrAsa; }
  bool InBanner(uint32_t line) const { return mBanner[line]; }
  // The lines a reading of the list visits, in order: those that name it,
  // each with the indented lines that follow it, and the module markers.
  // False, out untouched, for a name that is empty or holds white space:
  // such a list is read by visiting every line.
  bool LinesOf(const std::string& name, std::vector<uint32_t>& out) const;
  // Whether a line strictly between from and to ends an open block.
  bool EndsBlockBetween(uint32_t from, uint32_t to) const;
  // The object groups of the configuration, indexed with its lines.
  const ObjectGroupIndex& Groups() const { return *mGroups; }

 private:
  class Slice;

  bool IndexSlices(unsigned count, unsigned threads);
  void Merge();
  void AppendLinesOf(const std::vector<uint32_t>& named, std::vector<uint32_t>& out) const;

  const cpStringArray& mLines;
  bool mEveryLine;
  bool mPixOrAsa = false;
  std::vector<bool> mBanner;
  // mBlockEnds[i]: how many lines before line i end an open block. Each
  // slice writes, and so faults in, its own part of the table.
  std::unique_ptr<uint32_t[]> mBlockEnds;
  // In the lines' order; each holds the markers and named lines of its own.
  std::vector<Slice> mSlices;
  std::unique_ptr<ObjectGroupIndex> mGroups;
};

#endif
