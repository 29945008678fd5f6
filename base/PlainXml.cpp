#include "base/PlainXml.h"

#include <expat.h>
#include <strings.h>

#include <climits>
#include <string>

namespace {

// Parts a reported name into its namespace and local name. A plain text
// holds no such byte, so neither part can.
constexpr char kNamespaceSeparator = '\x01';

bool IsPlainByte(char c) { return c == '\t' || c == '\n' || (c >= 0x20 && c <= 0x7e); }

// The plain form's bytes and markup, before the parser sees the text: no
// document type, comment or CDATA section ("<!"), no processing instruction
// but the declaration that opens the text, no character reference, no "]]>".
bool PlainMarkup(std::string_view xml) {
  for (char c : xml) {
    if (!IsPlainByte(c)) return false;
  }
  const size_t npos = std::string_view::npos;
  if (xml.find("<!") != npos || xml.find("&#") != npos || xml.find("]]>") != npos) return false;
  const size_t instruction = xml.find("<?");
  if (instruction == npos) return true;
  return instruction == 0 && xml.find("<?", 2) == npos && xml.size() > 5 && xml.substr(0, 5) == "<?xml" &&
         (xml[5] == ' ' || xml[5] == '\t' || xml[5] == '\n');
}

// One reading through expat, its events passed on as the handler takes them:
// the text between two tags joined into one call.
class ExpatReading {
 public:
  explicit ExpatReading(PlainXmlHandler& handler)
      : mParser(XML_ParserCreateNS("UTF-8", kNamespaceSeparator)), mHandler(handler) {}
  ~ExpatReading() {
    if (mParser != nullptr) XML_ParserFree(mParser);
  }
  ExpatReading(const ExpatReading&) = delete;
  ExpatReading& operator=(const ExpatReading&) = delete;

  bool Read(std::string_view xml) {
    if (mParser == nullptr || xml.size() > static_cast<size_t>(INT_MAX)) return false;
    XML_SetUserData(mParser, this);
    XML_SetXmlDeclHandler(mParser, OnDeclaration);
    XML_SetElementHandler(mParser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(mParser, OnText);
    const bool parsed = XML_Parse(mParser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    return parsed && mPlain;
  }

 private:
  static ExpatReading& Of(void* data) { return *static_cast<ExpatReading*>(data); }

  // Version 1.0 and, when named, UTF-8: what the plain form declares.
  static void OnDeclaration(void* data, const XML_Char* version, const XML_Char* encoding, int /*standalone*/) {
    ExpatReading& reading = Of(data);
    const bool plain = version != nullptr && std::string_view(version) == "1.0" &&
                       (encoding == nullptr || strcasecmp(encoding, "utf-8") == 0);
    if (!plain) reading.Stop();
  }
  static void OnStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    ExpatReading& reading = Of(data);
    reading.FlushText();
    const std::string_view whole(name);
    const size_t separator = whole.rfind(kNamespaceSeparator);
    if (separator == std::string_view::npos) {
      reading.mHandler.StartElement({}, whole);
    } else {
      reading.mHandler.StartElement(whole.substr(0, separator), whole.substr(separator + 1));
    }
  }
  static void OnEnd(void* data, const XML_Char* /*name*/) {
    ExpatReading& reading = Of(data);
    reading.FlushText();
    reading.mHandler.EndElement();
  }
  static void OnText(void* data, const XML_Char* text, int length) {
    Of(data).mText.append(text, static_cast<size_t>(length));
  }

  void FlushText() {
    if (mText.empty()) return;
    mHandler.Text(mText);
    mText.clear();
  }
  void Stop() {
    mPlain = false;
    XML_StopParser(mParser, XML_FALSE);
  }

  XML_Parser mParser;
  PlainXmlHandler& mHandler;
  std::string mText;
  bool mPlain = true;
};

}  // namespace

bool ReadPlainXml(std::string_view xml, PlainXmlHandler& handler) {
  return PlainMarkup(xml) && ExpatReading(handler).Read(xml);
}
