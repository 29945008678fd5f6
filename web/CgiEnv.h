#ifndef VANTREL_WEB_CGIENV_H
#define VANTREL_WEB_CGIENV_H

#include <string>
#include <vector>

#include "base/cpConfig.h"

// What the web server hands a CGI process besides the body: the environment,
// the query items (decoded, in request order) and the cookies, each a table of
// name=value lines with the lookup rules of cpConfig (names ignore case, the
// first line wins, a line without "=" is never found). Texts answered by the
// lookups point into the tables and stay valid until the table changes.
class CgiEnv {
 public:
  CgiEnv();
  virtual ~CgiEnv();

  // Fills the tables from NAME=value lines; answers whether the query items
  // could be read. The array form uses env as scratch space.
  bool Parse(const char** envp);
  bool Parse(cpStringArray& env);

  const char* GetEnvItem(const char* name, const char* defaultValue) const;
  const char* GetGetItem(const char* name, const char* defaultValue) const;
  int GetGetItem(const char* name, int defaultValue) const;
  const char* GetCookieItem(const char* name, const char* defaultValue) const;

  // Pages change the query items only to build links that carry the change.
  void SetGetItem(const char* name, const char* value);
  void SetGetItem(const char* name, int value);
  void DelGetItem(const char* name);

  // The current query items as a query string without "?": link-escaped, the
  // names in except left out, and the name=value pieces of extra (taken as they
  // stand, joined by "&") put first where they change something.
  std::string GetItemsForLink(const char* extra, const cpStringArray* except) const;
  // The query items as GetItemsForLink starts from: link-escaped, the names in
  // except left out, not yet trimmed.
  std::vector<std::string> LinkLines(const cpStringArray* except) const;
  // The value of a line of the name (which ignores case), or null.
  static const char* LineValue(const std::string& line, const char* name, size_t length);

  bool IsHTTPS() const;
  // SCRIPT_NAME with a leading run of "/" reduced to one, and its file name;
  // computed on first use and kept.
  const std::string& ScriptName();
  const std::string& ScriptShortName();
  // DOCUMENT_ROOT joined with path (one leading "/" dropped). A pair too long
  // for the result gives the path alone, and a path too long alone gives "".
  // The result lives in a static buffer that the next call overwrites.
  const char* RootResolvedPath(const char* path) const;

 private:
  void ParseCookies();
  bool ParseQuery();
  void ComputeScriptName();

  cpConfig mEnvItems;
  cpConfig mGetItems;
  cpConfig mCookieItems;
  bool mScriptNameSet = false;
  std::string mScriptName;
  std::string mScriptShortName;
};

extern CgiEnv gCgiEnv;

#endif
