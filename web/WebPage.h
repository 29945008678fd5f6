#ifndef VANTREL_WEB_WEBPAGE_H
#define VANTREL_WEB_WEBPAGE_H

#include <ostream>
#include <streambuf>
#include <string>

#include "base/Result.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "web/CgiPage.h"
#include "web/FieldRefusals.h"

class WebPage;

// Feeds every character written to a page's stream straight into its body; it
// keeps no buffer of its own. Until bound to a page it drops what it gets.
class PageBuf : public std::streambuf {
 public:
  explicit PageBuf(WebPage* page);
  ~PageBuf() override;
  void Page(WebPage* page);

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  WebPage* mPage;
};

// A page answer held in memory: everything written to it (stream insertion,
// Output, the form printers) is appended to the body; beside it the page
// keeps its error messages and Set-Cookie lines. The header and the finished
// text go to the output stream once, through ProcessTemplate; a page that
// never gets there sends nothing. The body takes Markup (the program's own
// literals and what the frame's builders made) or text, escaped; the form
// printers escape every name, value and label they are given as text.
class WebPage : public CgiPage, public std::ostream {
 public:
  explicit WebPage(std::ostream& out);
  ~WebPage() override;

  void Output(const Markup& markup) { mBody.append(markup.Html()); }
  template <size_t N>
  void Output(const char (&literal)[N]) {
    mBody.append(literal);
  }
  template <size_t N>
  void Output(char (&buffer)[N]) = delete;  // no literal: text or Markup
  void AppendText(const std::string& text);
  // A number in decimal, which needs no escaping.
  void OutputNumber(long long number);
  // Room for about that many more bytes, for a page that knows it writes
  // much: the body is not copied again and again as it grows.
  void ExpectOutput(size_t bytes) { mBody.reserve(mBody.size() + bytes); }
  // Bytes written to the page's stream.
  void Output(const char* data, unsigned int length) { mBody.append(data, length); }
  void OutputChar(int c) { mBody.push_back(static_cast<char>(c)); }

  // A cause an earlier error already tells (a later step failing for the
  // same reason) is not told again.
  void Err(const char* message) { Err(std::string(message)); }
  void Err(const std::string& message);
  void Err(const cpStringArray& messages) { mErrors.PushCopy(messages); }
  void Err(const FieldRefusals& refusals) { Err(refusals.Messages()); }
  // The one way a page shows what a lower layer answered: a failure's
  // message becomes the page's error. True when the result failed.
  bool ShowFailure(const Result& result) {
    if (!result.IsOk()) Err(result.Message());
    return !result.IsOk();
  }
  // Also logged at debug level.
  void ErrPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Names, values and labels are text, escaped; a label may be Markup. Extra
  // is the field's further attributes, the page's own.
  void PrintOption(const std::string& value, const std::string& text, const std::string& selected, int limit);
  void PrintOption(int value, const std::string& text, int selected, int limit);
  void PrintRadio(const std::string& name, int value, bool checked, const Markup& extra, const std::string& label);
  void PrintRadio(const std::string& name, const std::string& value, bool checked, const Markup& extra,
                  const std::string& label);
  void PrintRadio(const std::string& name, const std::string& value, bool checked, const Markup& extra,
                  const Markup& label);
  void PrintCheck(const std::string& name, const std::string& id, bool checked, const Markup& extra,
                  const std::string& label);
  void PrintCheck(const std::string& name, const std::string& id, bool checked, const Markup& extra,
                  const Markup& label);
  // " tabindex='N' ": n when 1 or more (the counter continues after it),
  // otherwise the next number of the counter.
  Markup NextTabIndex(int n);

  // Everything later written to std::cout lands in the body, until
  // ProcessTemplate or the destructor gives std::cout its buffer back.
  void StealCout();
  // Whitespace, "," and ";" are removed from name and value alike; the cookie
  // lasts for the browser session.
  void SetCookie(const std::string& name, const std::string& value, bool httpOnly, bool secure, bool sameSiteStrict);

  using CgiPage::PrintHttpHeader;
  // The page's header, once per page: the type, the cache line, the security
  // lines, the cookie lines.
  void PrintHttpHeader(const char* type);
  // The page's "Cache-Control" value, "no-cache" unless set. A page whose
  // form carries a one-use value says "no-store": the browser's back and
  // forward buttons then fetch it afresh instead of showing a used value.
  void SetCacheControl(const std::string& value) { mCacheControl = value; }
  // The hash sources of the page's inline script, for its policy line.
  void SetPolicyScriptHashes(const std::string& hashes) { mPolicyScriptHashes = hashes; }
  // The header and the text, unless cancelled or the request has already
  // been answered (a background page's poll, a download): a page written
  // after that would reach the browser as a second answer glued to the
  // first. Cancels the page afterwards.
  void ProcessTemplate(std::string& text);
  // Makes the answer "303 See Other" to the address, with the page's cookie
  // lines, in place of the page: a post whose outcome a GET of that address
  // shows. An address that could forge header lines is refused.
  void SeeOther(const std::string& address) { mSeeOther = address; }
  // Drops the body and the errors; nothing is sent afterwards.
  void Cancel();
  bool Cancelled() const { return mCancelled; }

 protected:
  cpString& Body() { return mBody; }
  const cpStringArray& Errors() const { return mErrors; }
  void ClearErrors() { mErrors.clear(); }

 private:
  void RestoreCout();
  void SendSeeOther();

  cpStringArray mCookies;
  cpString mBody;
  cpStringArray mErrors;
  std::ostream& mOut;
  bool mCancelled = false;
  std::streambuf* mSavedCoutBuf = nullptr;
  PageBuf mBuf;
  int32_t mTabIndex = 1;
  bool mHeaderSent = false;
  std::string mPolicyScriptHashes;
  std::string mSeeOther;
  std::string mCacheControl = "no-cache";
};

#endif
