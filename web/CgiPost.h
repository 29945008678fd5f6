#ifndef VANTREL_WEB_CGIPOST_H
#define VANTREL_WEB_CGIPOST_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpBufferArray.h"
#include "base/cpStringArray.h"

class cpNumberArray;

// The body of a request and its items. With a content type set, a body of
// type multipart/form-data (uploads included) is split at the boundary the
// type names, any other read as URL-encoded; without one, a body starting with
// "---" is multipart. Names match without regard to case and the first item wins.
// Lookups parse lazily: the first one reads standard input when nothing has
// been taken in yet.
class CgiPost {
 public:
  CgiPost();
  virtual ~CgiPost();

  // Once per object: reads the file (standard input when null) and parses it.
  // A body longer than MaxPostSize (default 32 MB), or one of more than
  // MaxRequestItems items (default 10,000), is not kept: it parses as empty
  // and TooLarge() answers true. The item count is taken before anything is
  // split, so such a body costs no more than reading it.
  void Parse(const char* file);
  // The request's Content-Type, which decides how the next parse reads the
  // body; empty (the default) for a body the program hands in itself.
  void SetContentType(const std::string& type);
  // Always: replace whatever was taken in.
  void Parse(const cpBuffer& body);
  void ParseString(std::string body);
  void ReParse(const char* file);
  void clear();
  bool TooLarge() const { return mTooLarge; }

  const char* GetItem(const char* name, const char* defaultValue);
  int GetItem(const char* name, int defaultValue);
  std::string GetItem(const std::string& name, const std::string& defaultValue);
  int GetItem(const std::string& name, int defaultValue);
  bool GetItems(cpStringArray& out, const std::string& name);
  bool GetItems(cpNumberArray& out, const std::string& name);
  // A text area's value with the line ends the user saw: a browser sends
  // each as CR LF, two characters where the text holds one.
  std::string GetTextArea(const std::string& name);
  bool HasKey(const char* name);
  // How a checked HTML check box arrives: the value "on" in any case.
  bool ItemChecked(std::string name);

  // The exact bytes of the first multipart part of that name.
  cpBuffer* GetBinaryItem(const char* name);
  bool GetBinaryItem(const char* name, unsigned char*& data, unsigned& size);
  bool GetBinaryItem(cpBuffer& out, const char* name);

  // Without parsing. Pairs a caller appends to the string data are found by
  // later lookups as if they had been posted.
  cpBuffer& GetRawPostData() { return mRawData; }
  unsigned char* GetRawPostData(unsigned& size);
  cpStringArray& GetStringData() { return mItems; }
  std::string PostData();
  // The body as read, without a copy; valid until the next parse.
  std::string_view PostView();
  void PrintPostData();

 private:
  void ParseLazily();
  void ParseBody();
  void ParseUrlEncoded();
  void ParseMultipart(const std::string& delimiter);
  std::string MultipartDelimiter() const;
  void ParsePart(const cpBuffer& part, bool crlf);
  // False, and nothing added, once the item limit is reached.
  bool AddItem(const std::string& name, const std::string& value, int part);
  bool TooManyItems(const std::string& delimiter);
  void Refuse(const char* why);
  // The value of the first item of that name, or null when none has it.
  const char* FindValue(const char* name) const;

  std::string mContentType;
  cpBuffer mRawData;
  // name, value, name, value, ... in parse order; names may repeat.
  cpStringArray mItems;
  cpBufferArray mBinaryItems;
  bool mParsed = false;
  bool mTooLarge = false;
  unsigned long mMaxItems = 0;
  // Per name/value pair, the index of its content in mBinaryItems, or -1 for
  // items that have no part of their own.
  std::vector<int> mPartOfItem;
};

extern CgiPost gCgiPost;

// The boundary parameter of a multipart/form-data content type, unquoted;
// empty for any other type or without one.
std::string MultipartBoundaryOf(const std::string& contentType);

#endif
