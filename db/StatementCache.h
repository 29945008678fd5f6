#ifndef VANTREL_DB_STATEMENTCACHE_H
#define VANTREL_DB_STATEMENTCACHE_H

#include <cstddef>
#include <string>
#include <unordered_map>

// The statements one database session keeps prepared, by their text. A page
// reader serves page after page on one session, and the same menus' selects
// would otherwise be parsed and planned afresh for every page. A text is
// prepared the second time it is sent, so a statement made for one row (its
// id written into it) never costs a prepare; the texts seen once are
// forgotten when too many pile up, and the prepared ones are capped, so a
// session's server memory stays bounded.
class StatementCache {
 public:
  static constexpr size_t kMaxPrepared = 64;
  static constexpr size_t kMaxSeen = 256;

  // How to send a text: plainly (name empty), or under a name, prepared
  // first where isNew says so.
  struct Use {
    std::string name;
    bool isNew = false;
  };
  Use Find(const std::string& sql);
  // The server refused to prepare the text, or no longer knows it (the
  // session was reset, or a table changed under it): it starts over.
  void Forget(const std::string& sql);
  // A new session knows none of them.
  void Clear();
  size_t Prepared() const { return mPrepared; }

 private:
  std::unordered_map<std::string, std::string> mNames;  // text -> name; empty if seen once
  size_t mPrepared = 0;
  unsigned mNext = 0;
};

#endif
