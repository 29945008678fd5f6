#include "web/CgiEnv.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/cpBase64.h"
#include "base/cpFile.h"
#include "base/cpString.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"
#include "web/ParseEscapes.h"

CgiEnv gCgiEnv;

namespace {

const size_t kRootPathBufferSize = 1024;
// Room for DOCUMENT_ROOT, the separator and the path within the buffer.
const size_t kRootPathMaxPair = 1021;

// One cookie piece: blanks off both ends, then one double quote off each end.
void UnquoteCookiePiece(std::string& piece) {
  cpsStripLeadingSpace(piece);
  cpsStripTrailingSpace(piece);
  if (!piece.empty() && piece.front() == '"') piece.erase(0, 1);
  if (!piece.empty() && piece.back() == '"') piece.pop_back();
}

std::string DecodedCookieLine(const char* line) {
  cpStringArray pieces;
  pieces.AddSplit(line, "=");
  std::string joined;
  for (uint32_t i = 0; i < pieces.size(); ++i) {
    std::string piece = pieces[i];
    UnquoteCookiePiece(piece);
    if (i > 0) joined += '=';
    joined += piece;
  }
  std::vector<char> text(joined.begin(), joined.end());
  text.push_back(0);
  ParseEscapes(text.data());
  return text.data();
}

bool LineHasName(const char* line, const char* name) {
  const size_t length = strlen(name);
  return strncasecmp(line, name, length) == 0 && line[length] == '=';
}

struct LinkPair {
  std::string name;
  std::string value;
};

// The name=value pieces of a link's extra items, read as a configuration
// reads its lines: "&" and line breaks part them, each is trimmed, and the
// blanks around its first "=" go. A piece without "=" or without a name
// changes nothing.
std::vector<LinkPair> LinkPairsOf(const char* extra) {
  std::vector<LinkPair> pairs;
  if (extra == nullptr) return pairs;
  const char* start = extra;
  for (const char* at = extra;; ++at) {
    if (*at != 0 && *at != '&' && *at != '\r' && *at != '\n') continue;
    std::string piece(start, at);
    cpsStripLeadingSpace(piece);
    cpsStripTrailingSpace(piece);
    const size_t equals = piece.find('=');
    if (equals != std::string::npos && equals > 0) {
      std::string name = piece.substr(0, equals);
      std::string value = piece.substr(equals + 1);
      cpsStripTrailingSpace(name);
      cpsStripLeadingSpace(value);
      pairs.push_back({name, value});
    }
    if (*at == 0) return pairs;
    start = at + 1;
  }
}

// An extra that differs from the first line of its name replaces every line
// of that name and goes first.
void PutFirstIfChanged(std::vector<std::string>& lines, const LinkPair& pair) {
  const char* name = pair.name.c_str();
  const size_t length = pair.name.size();
  for (const std::string& line : lines) {
    const char* value = CgiEnv::LineValue(line, name, length);
    if (value == nullptr) continue;
    if (pair.value == value) return;
    break;
  }
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return CgiEnv::LineValue(line, name, length) != nullptr; }),
              lines.end());
  lines.insert(lines.begin(), pair.name + "=" + pair.value);
}

}  // namespace

CgiEnv::CgiEnv() {}

CgiEnv::~CgiEnv() {}

bool CgiEnv::Parse(const char** envp) {
  cpStringArray env;
  if (envp) env.PushCopy(envp);
  return Parse(env);
}

bool CgiEnv::Parse(cpStringArray& env) {
  mEnvItems.clear();
  mGetItems.clear();
  mCookieItems.clear();
  std::string joined;
  env.Join(joined, "\n");
  mEnvItems.ReadConfigFileString(joined);
  ParseCookies();
  return ParseQuery();
}

void CgiEnv::ParseCookies() {
  cpStringArray pieces;
  pieces.AddSplit(GetEnvItem("HTTP_COOKIE", ""), ";");
  std::string joined;
  pieces.Join(joined, "\n");
  mCookieItems.ReadConfigFileString(joined);
  for (uint32_t i = 0; i < mCookieItems.size(); ++i) mCookieItems.assign(i, DecodedCookieLine(mCookieItems[i]));
}

bool CgiEnv::ParseQuery() {
  cpStringArray pieces;
  pieces.AddSplit(GetEnvItem("QUERY_STRING", ""), "&");
  pieces.Iterate(ParseEscapes);
  std::string joined;
  pieces.Join(joined, "\n");
  return mGetItems.ReadConfigFileString(joined);
}

const char* CgiEnv::GetEnvItem(const char* name, const char* defaultValue) const {
  return mEnvItems.GetConfigValue(name, defaultValue);
}

const char* CgiEnv::GetGetItem(const char* name, const char* defaultValue) const {
  return mGetItems.GetConfigValue(name, defaultValue);
}

int CgiEnv::GetGetItem(const char* name, int defaultValue) const {
  return mGetItems.GetConfigValue(name, defaultValue);
}

const char* CgiEnv::GetCookieItem(const char* name, const char* defaultValue) const {
  return mCookieItems.GetConfigValue(name, defaultValue);
}

void CgiEnv::SetGetItem(const char* name, const char* value) { mGetItems.SetConfigValue(name, value); }

void CgiEnv::SetGetItem(const char* name, int value) { mGetItems.SetConfigValue(name, value); }

void CgiEnv::DelGetItem(const char* name) { mGetItems.RemoveKey(name); }

// Built on plain strings: the editor makes several links for every row it
// shows, and copying the items as a configuration (a heap text per line, and
// the extras read as a configuration of their own) was a tenth of its time.
// The rules are the configuration's: names ignore case, a changed extra goes
// first in place of every line of its name, and a line that is blank once
// trimmed is left out.
std::string CgiEnv::GetItemsForLink(const char* extra, const cpStringArray* except) const {
  std::vector<std::string> lines = LinkLines(except);
  for (const LinkPair& pair : LinkPairsOf(extra)) PutFirstIfChanged(lines, pair);
  std::string query;
  for (std::string& line : lines) {
    cpsStripLeadingSpace(line);
    cpsStripTrailingSpace(line);
    if (line.empty()) continue;
    if (!query.empty()) query += '&';
    query += line;
  }
  return query;
}

std::vector<std::string> CgiEnv::LinkLines(const cpStringArray* except) const {
  std::vector<std::string> lines;
  lines.reserve(mGetItems.size() + 2);
  for (uint32_t i = 0; i < mGetItems.size(); ++i) {
    const char* line = mGetItems[i];
    bool excepted = false;
    for (uint32_t j = 0; except && j < except->size() && !excepted; ++j) excepted = LineHasName(line, (*except)[j]);
    if (excepted) continue;
    lines.emplace_back(line);
    cpsEscapeQueryText(lines.back());
  }
  return lines;
}

const char* CgiEnv::LineValue(const std::string& line, const char* name, size_t length) {
  if (strncasecmp(line.c_str(), name, length) != 0 || line[length] != '=') return nullptr;
  return line.c_str() + length + 1;
}

bool CgiEnv::IsHTTPS() const {
  const char* https = GetEnvItem("HTTPS", nullptr);
  return https && cpsStringToBool(https);
}

void CgiEnv::ComputeScriptName() {
  if (mScriptNameSet) return;
  const char* name = GetEnvItem("SCRIPT_NAME", "");
  while (name[0] == '/' && name[1] == '/') ++name;
  mScriptName = name;
  mScriptShortName = cpGetFileNameFromFullPath(mScriptName.c_str());
  mScriptNameSet = true;
}

const std::string& CgiEnv::ScriptName() {
  ComputeScriptName();
  return mScriptName;
}

const std::string& CgiEnv::ScriptShortName() {
  ComputeScriptName();
  return mScriptShortName;
}

const char* CgiEnv::RootResolvedPath(const char* path) const {
  static char result[kRootPathBufferSize];
  if (path[0] == '/') ++path;
  const char* root = GetEnvItem("DOCUMENT_ROOT", "");
  size_t rootLength = strlen(root);
  size_t pathLength = strlen(path);
  if (rootLength + pathLength <= kRootPathMaxPair) {
    bool endsInSeparator = rootLength > 0 && (root[rootLength - 1] == '/' || root[rootLength - 1] == '\\');
    memcpy(result, root, rootLength);
    if (!endsInSeparator) result[rootLength++] = '/';
    memcpy(result + rootLength, path, pathLength + 1);
  } else if (pathLength < sizeof result) {
    memcpy(result, path, pathLength + 1);
  } else {
    result[0] = 0;
  }
  return result;
}
