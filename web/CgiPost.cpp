/*
 * Takes in a request body from standard input, a file or memory and turns it into a flat list of
 * names and values, keeping the exact bytes of multipart parts beside it. ParseBody picks the
 * multipart or the URL-encoded reader, and both add through AddItem, which enforces the item
 * limit. Lookups by name parse first if nothing has been parsed, which consumes standard input.
 * The content type must therefore be set before the first lookup. mItems holds two entries per
 * pair and mPartOfItem one, and parsing keeps them in step.
 */
#include "web/CgiPost.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpsStrings.h"
#include "web/ParseEscapes.h"

CgiPost gCgiPost;

namespace {

const unsigned long kDefaultMaxPostSize = 32UL * 1024 * 1024;
const char kBinaryValue[] = "BINARY DATA";

const unsigned long kDefaultMaxItems = 10000;

unsigned long MaxPostSize() { return gConfig.GetConfigValue("MaxPostSize", kDefaultMaxPostSize); }

// How many times the pattern occurs in the bytes, counting no further than
// limit + 1.
unsigned long CountOccurrences(const cpBuffer& bytes, const char* pattern, size_t patternLength, unsigned long limit) {
  unsigned long count = 0;
  const unsigned char* at = bytes.data();
  const unsigned char* end = at + bytes.length();
  // Matches do not overlap, as the search resumes behind each one. Stopping just past the limit
  // spares scanning the rest of a large body.
  while (count <= limit && at < end) {
    const void* found = memmem(at, static_cast<size_t>(end - at), pattern, patternLength);
    if (!found) break;
    ++count;
    at = static_cast<const unsigned char*>(found) + patternLength;
  }
  return count;
}

// Reads to the end of the file, keeping at most max bytes; a longer input
// empties out and sets tooLarge.
bool ReadCapped(FILE* file, cpBuffer& out, unsigned long max, bool& tooLarge) {
  char block[8192];
  size_t got;
  while ((got = fread(block, 1, sizeof block, file)) > 0) {
    // Checked before appending, so the buffer never holds more than max bytes. Being too large is
    // no read failure, hence the answer true; the caller tells the cases apart by tooLarge.
    if (out.length() + got > max) {
      out.clear();
      tooLarge = true;
      return true;
    }
    if (!out.append(block, static_cast<uint32_t>(got))) return false;
  }
  // A read of zero bytes means either the end or an error, and only ferror tells which.
  return !ferror(file);
}

std::string DecodedText(const std::string& text) {
  // Decoding works in place on a NUL-terminated copy. The result is read back as a C string, so it
  // ends at the first NUL.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back(0);
  ParseEscapes(copy.data());
  return copy.data();
}

// The index of the first line end, or the length when there is none.
uint32_t FirstLineEnd(const cpBuffer& body) {
  uint32_t i = 0;
  while (i < body.length() && body[i] != '\r' && body[i] != '\n') ++i;
  return i;
}

// text/xml, application/xml and the +xml types, parameters after ";" aside.
bool IsXmlType(const std::string& contentType) {
  // Without a ";" find gives npos and the whole text is taken. "application/soap+xml;
  // charset=utf-8" becomes "application/soap+xml", which matches by its suffix.
  std::string type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  for (char& c : type) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const std::string suffix = "+xml";
  return type == "text/xml" || type == "application/xml" ||
         (type.size() > suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

std::string MultipartBoundaryOf(const std::string& contentType) {
  const std::string kType = "multipart/form-data";
  if (strncasecmp(contentType.c_str(), kType.c_str(), kType.size()) != 0) return "";
  cpStringArray parameters;
  parameters.AddSplit(contentType.substr(kType.size()), ";");
  for (uint32_t i = 0; i < parameters.size(); ++i) {
    std::string parameter = parameters[i];
    cpsStripLeadingSpace(parameter);
    cpsStripTrailingSpace(parameter);
    // The parameter name ignores case, but the boundary keeps its case because the delimiter
    // search compares exact bytes.
    if (strncasecmp(parameter.c_str(), "boundary=", 9) != 0) continue;
    std::string boundary = parameter.substr(9);
    cpsStripMatchingQuotes(boundary);
    return boundary;
  }
  return "";
}

CgiPost::CgiPost() {}

CgiPost::~CgiPost() {}

// The content type stays, so a ReParse reads the new body by the same type. With mParsed off, the
// next lookup reads standard input unless a body is handed in first.
void CgiPost::clear() {
  mItems.clear();
  mBinaryItems.clear();
  mRawData.clear();
  mPartOfItem.clear();
  mParsed = false;
  mTooLarge = false;
}

void CgiPost::Parse(const char* file) {
  if (mParsed) return;
  cpDebug("CgiPost::Parse");
  clear();
  // Set before reading, so that a failed or oversized read is not tried again by the next lookup.
  mParsed = true;
  FILE* in = file ? fopen(file, "rb") : stdin;
  bool ok = in && ReadCapped(in, mRawData, MaxPostSize(), mTooLarge);
  if (in && in != stdin) fclose(in);
  if (!ok) {
    cpDebug(file ? "file parse failed" : "stream parse failed");
    // An error midway may leave part of the body, which is dropped rather than parsed as if
    // complete.
    mRawData.clear();
    return;
  }
  if (mTooLarge) {
    cpWarning("POST body larger than MaxPostSize (%lu bytes) ignored", MaxPostSize());
    return;
  }
  ParseBody();
}

// A body from memory is not measured against MaxPostSize; the item limit still applies.
void CgiPost::Parse(const cpBuffer& body) {
  clear();
  mParsed = true;
  mRawData = body;
  ParseBody();
}

void CgiPost::ParseString(std::string body) {
  cpDebug("CgiPost::ParseString");
  clear();
  mParsed = true;
  mRawData = body;
  ParseBody();
}

void CgiPost::ReParse(const char* file) {
  // Needed because Parse returns at once while mParsed is set.
  clear();
  Parse(file);
}

void CgiPost::ParseLazily() { Parse(static_cast<const char*>(nullptr)); }

void CgiPost::SetContentType(const std::string& type) { mContentType = type; }

// "--" and the boundary the content type names, or empty for a URL-encoded
// body. Without a content type (a body handed in by the program itself) a
// body whose first line starts with "---" is taken as multipart, that line
// being its delimiter.
std::string CgiPost::MultipartDelimiter() const {
  if (mContentType.empty()) {
    if (mRawData.length() < 3 || memcmp(mRawData.data(), "---", 3) != 0) return "";
    return std::string(reinterpret_cast<const char*>(mRawData.data()), FirstLineEnd(mRawData));
  }
  // A content type that names no multipart boundary gives an empty delimiter, and the body is then
  // read as URL-encoded.
  const std::string boundary = MultipartBoundaryOf(mContentType);
  return boundary.empty() ? "" : "--" + boundary;
}

void CgiPost::ParseBody() {
  if (mRawData.length() == 0) return;
  // An XML document (a web-service request) is read whole by its page: it
  // holds no form items, and splitting it would copy it for nothing.
  if (IsXmlType(mContentType)) return;
  mMaxItems = gConfig.GetConfigValue("MaxRequestItems", kDefaultMaxItems);
  // A configured 0 means the default, not "no items" or "no limit".
  if (mMaxItems == 0) mMaxItems = kDefaultMaxItems;
  const std::string delimiter = MultipartDelimiter();
  if (TooManyItems(delimiter)) return Refuse("more items than MaxRequestItems");
  if (!delimiter.empty()) {
    ParseMultipart(delimiter);
  } else {
    ParseUrlEncoded();
  }
  // The count taken beforehand can pass and the limit still be reached, since one part may add
  // several items: its value and its further header parameters. The items read so far are then
  // dropped too.
  if (mTooLarge) Refuse("more items than MaxRequestItems");
}

// Counted on the raw bytes, before any copy: each "&" may start an item, and
// each delimiter a part.
bool CgiPost::TooManyItems(const std::string& delimiter) {
  // A body of n parts has n + 1 delimiters, the closing one included. With a limit of 10000, 10001
  // delimiters pass and 10002 are refused.
  if (!delimiter.empty())
    return CountOccurrences(mRawData, delimiter.data(), delimiter.size(), mMaxItems + 1) > mMaxItems + 1;
  // Pieces number one more than the "&" between them: with a limit of 10000, 9999 separators pass
  // and 10000 are refused.
  return CountOccurrences(mRawData, "&", 1, mMaxItems) + 1 > mMaxItems;
}

// Does not use clear(), which would reset mParsed and mTooLarge: lookups must go on seeing an
// empty body instead of reading standard input.
void CgiPost::Refuse(const char* why) {
  cpWarning("POST body with %s (%lu) ignored", why, mMaxItems);
  mItems.clear();
  mBinaryItems.clear();
  mPartOfItem.clear();
  mRawData.clear();
  mTooLarge = true;
}

bool CgiPost::AddItem(const std::string& name, const std::string& value, int part) {
  if (mPartOfItem.size() >= mMaxItems) {
    mTooLarge = true;
    return false;
  }
  mItems.PushCopy(name);
  mItems.PushCopy(value);
  mPartOfItem.push_back(part);
  return true;
}

void CgiPost::ParseUrlEncoded() {
  std::string text = mRawData.c_str();
  // Raw line ends go before the split, so one at the end of the body does not stick to the last
  // value. Percent-encoded ones are still encoded here and survive.
  cpsChangeLineFeeds(text, "");
  cpStringArray pieces;
  pieces.AddSplit(text, "&");
  for (uint32_t i = 0; i < pieces.size(); ++i) {
    // Splitting happens before decoding, so an encoded "&" or "=" stays inside its item:
    // "a=1%262&b" gives a the value "1&2", while b has no "=" and is skipped.
    const char* equals = strchr(pieces[i], '=');
    if (!equals) continue;
    if (!AddItem(DecodedText(std::string(pieces[i], equals - pieces[i])), DecodedText(equals + 1), -1)) return;
  }
}

// The parts between the first delimiter and the last; what comes before the
// first (a preamble) is no part.
void CgiPost::ParseMultipart(const std::string& delimiter) {
  const void* first = memmem(mRawData.data(), mRawData.length(), delimiter.data(), delimiter.size());
  if (first == nullptr) return;
  const size_t lineEnd = static_cast<size_t>(static_cast<const unsigned char*>(first) - mRawData.data()) +
                         delimiter.size();
  if (lineEnd >= mRawData.length()) return;
  // The byte behind the first delimiter settles the line-end style for the whole body, CR LF or a
  // bare LF.
  bool crlf = mRawData[static_cast<uint32_t>(lineEnd)] == '\r';
  cpBufferArray pieces;
  pieces.AddSplit(mRawData.data(), mRawData.length(), delimiter.data(), static_cast<uint32_t>(delimiter.size()));
  // The split also yields what precedes the first delimiter and what follows the last. Two parts
  // make three delimiters and four pieces, of which the loop reads 1 and 2.
  if (pieces.size() <= 2) return;
  for (uint32_t i = 1; i + 1 < pieces.size() && !mTooLarge; ++i) ParsePart(*pieces.GetBuffer(i), crlf);
}

void CgiPost::ParsePart(const cpBuffer& part, bool crlf) {
  std::string text = part.c_str();
  // The C string stops at the first NUL, so a shorter text shows that the part contains one.
  bool binary = text.size() != part.length();
  size_t blank = text.find(crlf ? "\r\n\r\n" : "\n\n");
  // Room for the blank line and the line end before the next boundary. Counted
  // on the part itself, so a binary content that starts with a NUL is kept.
  if (blank == std::string::npos || part.length() - blank < (crlf ? 6u : 4u)) return;
  uint32_t contentStart = static_cast<uint32_t>(blank) + (crlf ? 4 : 2);
  // The check above keeps this from falling below zero. With CR LF, a part of 75 bytes and the
  // blank line at 60, the content starts at 64 and has 75 - 64 - 2 = 9 bytes.
  uint32_t contentLength = part.length() - contentStart - (crlf ? 2 : 1);

  cpStringArray headerPieces;
  headerPieces.AddSplit(text.substr(0, blank), ";");
  // Drops the piece before the first ";", normally "Content-Disposition: form-data", and leaves
  // parameters such as name="f" as lines for cpConfig to look up.
  if (!headerPieces.empty()) headerPieces.pop_front();
  std::string joined;
  headerPieces.Join(joined, "\n");
  cpConfig headers;
  headers.ReadConfigFileString(joined);
  std::string name = headers.GetConfigValue("name", "");
  cpsStripMatchingQuotes(name);
  if (name.empty()) return;

  const char* content = part.c_str() + contentStart;
  if (!AddItem(name, binary ? kBinaryValue : std::string(content, contentLength),
               static_cast<int>(mBinaryItems.size())))
    return;
  // Must follow the successful AddItem directly: the index noted there is the array's size before
  // this push.
  mBinaryItems.PushCopy(content, contentLength);
  cpStringArray keys, values;
  headers.GetAll(keys, values);
  for (uint32_t i = 0; i < keys.size(); ++i) {
    if (strcmp(keys[i], "name") == 0) continue;
    std::string value = values[i];
    cpsStripMatchingQuotes(value);
    // A parameter becomes an item of its own, so an upload in field f has its file name under
    // "f.filename". It gets -1, having no bytes of its own.
    if (!AddItem(name + "." + keys[i], value, -1)) return;
  }
}

// Takes the first match in list order, so a posted item wins over a pair of the same name that a
// caller appended later.
const char* CgiPost::FindValue(const char* name) const {
  for (uint32_t i = 0; i + 1 < mItems.size(); i += 2) {
    if (strcasecmp(mItems[i], name) == 0) return mItems[i + 1];
  }
  return nullptr;
}

const char* CgiPost::GetItem(const char* name, const char* defaultValue) {
  cpDebug("CgiPost::GetItem");
  ParseLazily();
  const char* value = FindValue(name);
  return value != nullptr ? value : defaultValue;
}

int CgiPost::GetItem(const char* name, int defaultValue) {
  const char* value = GetItem(name, static_cast<const char*>(nullptr));
  // The default serves only a missing item. One that is present but empty or not a number gives 0.
  return value ? atoi(value) : defaultValue;
}

std::string CgiPost::GetItem(const std::string& name, const std::string& defaultValue) {
  return GetItem(name.c_str(), defaultValue.c_str());
}

int CgiPost::GetItem(const std::string& name, int defaultValue) { return GetItem(name.c_str(), defaultValue); }

std::string CgiPost::GetTextArea(const std::string& name) {
  std::string text = GetItem(name, std::string());
  cpsChangeLineFeeds(text, "\n");
  return text;
}

// Matches are appended, and the answer looks at the whole of out, so callers should hand in an
// empty array.
bool CgiPost::GetItems(cpStringArray& out, const std::string& name) {
  ParseLazily();
  for (uint32_t i = 0; i + 1 < mItems.size(); i += 2) {
    if (strcasecmp(mItems[i], name.c_str()) == 0) out.PushCopy(mItems[i + 1]);
  }
  return !out.empty();
}

bool CgiPost::GetItems(cpNumberArray& out, const std::string& name) {
  cpStringArray texts;
  if (!GetItems(texts, name)) return false;
  return out.Add(texts);
}

bool CgiPost::HasKey(const char* name) {
  ParseLazily();
  return FindValue(name) != nullptr;
}

bool CgiPost::ItemChecked(std::string name) {
  std::string value = GetItem(name.c_str(), "");
  cpsUpper(value);
  return value == "ON";
}

cpBuffer* CgiPost::GetBinaryItem(const char* name) {
  ParseLazily();
  for (uint32_t pair = 0; pair < mPartOfItem.size() && 2 * pair + 1 < mItems.size(); ++pair) {
    int part = mPartOfItem[pair];
    // Items without a part are passed over, so a URL-encoded field gives null here although
    // GetItem finds it.
    if (part >= 0 && strcasecmp(mItems[2 * pair], name) == 0) return mBinaryItems.GetBuffer(part);
  }
  return nullptr;
}

bool CgiPost::GetBinaryItem(const char* name, unsigned char*& data, unsigned& size) {
  cpBuffer* content = GetBinaryItem(name);
  if (!content) return false;
  // The caller gets a pointer into the stored part, not a copy, and must not free it or use it
  // after the next parse.
  data = content->data();
  size = content->length();
  return true;
}

bool CgiPost::GetBinaryItem(cpBuffer& out, const char* name) {
  cpBuffer* content = GetBinaryItem(name);
  return content && out.assign(content->data(), content->length()) && out.length() == content->length();
}

// Does not trigger the lazy parse: before a first parse the size is 0.
unsigned char* CgiPost::GetRawPostData(unsigned& size) {
  size = mRawData.length();
  return mRawData.data();
}

std::string CgiPost::PostData() {
  ParseLazily();
  // Built with the length, so NUL bytes within the body are kept.
  return std::string(mRawData.c_str(), mRawData.length());
}

std::string_view CgiPost::PostView() {
  ParseLazily();
  return std::string_view(mRawData.c_str(), mRawData.length());
}

void CgiPost::PrintPostData() {
  ParseLazily();
  fwrite(mRawData.data(), 1, mRawData.length(), stdout);
}
