#include "base/PlainXml.h"

#include <cstring>
#include <vector>

namespace {

const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
const char kXmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";

// Past this many entity references a text is left to the library, which
// bounds their expansion.
constexpr unsigned kMaxReferences = 100;
// Attributes and prefixes are searched one by one: past these counts (a tag's
// attributes, the prefixes bound at once) the library, which hashes them,
// reads the text, so that no text costs more than its length a few times.
constexpr size_t kMaxAttributes = 32;
constexpr size_t kMaxBindings = 64;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char c) { return IsLetter(c) || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool IsPlainByte(char c) { return c == '\t' || c == '\n' || (c >= 0x20 && c <= 0x7e); }

// Names beginning with "xml" in any case are reserved: their rules are the
// library's to apply.
bool Reserved(std::string_view name) {
  if (name.size() < 3) return false;
  const char* xml = "xml";
  for (int i = 0; i < 3; ++i) {
    if ((name[i] | 0x20) != xml[i]) return false;
  }
  return true;
}

bool SameIgnoringCase(std::string_view a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char lower = IsLetter(a[i]) ? static_cast<char>(a[i] | 0x20) : a[i];
    if (lower != b[i]) return false;
  }
  return true;
}

struct QName {
  std::string_view prefix;
  std::string_view local;
  std::string_view whole;
};

struct Attribute {
  QName name;
  std::string_view value;
};

// A prefix bound by the element at depth (the default namespace has none).
struct Binding {
  std::string_view prefix;
  std::string_view uri;
  size_t depth;
};

class PlainXmlScanner {
 public:
  PlainXmlScanner(std::string_view xml, PlainXmlHandler& handler) : mXml(xml), mHandler(handler) {}

  bool Run() {
    for (char c : mXml) {
      if (!IsPlainByte(c)) return false;
    }
    if (At("<?xml") && !Declaration()) return false;
    SkipSpace();
    if (!At("<") || !StartTag()) return false;
    while (!mOpen.empty()) {
      if (mAt >= mXml.size()) return false;
      bool read = At("</") ? EndTag() : At("<") ? StartTag() : CharData();
      if (!read) return false;
    }
    SkipSpace();
    return mAt == mXml.size();
  }

 private:
  bool At(const char* text) const { return mXml.compare(mAt, strlen(text), text) == 0; }
  bool Skip(const char* text) {
    if (!At(text)) return false;
    mAt += strlen(text);
    return true;
  }
  // Answers whether any blank was passed.
  bool SkipSpace() {
    const size_t from = mAt;
    while (mAt < mXml.size() && IsSpace(mXml[mAt])) ++mAt;
    return mAt != from;
  }
  bool Equals() {
    SkipSpace();
    if (!Skip("=")) return false;
    SkipSpace();
    return true;
  }
  bool Quoted(std::string_view& value) {
    if (mAt >= mXml.size() || (mXml[mAt] != '"' && mXml[mAt] != '\'')) return false;
    const size_t end = mXml.find(mXml[mAt], mAt + 1);
    if (end == std::string_view::npos) return false;
    value = mXml.substr(mAt + 1, end - mAt - 1);
    mAt = end + 1;
    return true;
  }

  // "<?xml" version, then encoding and standalone if given, in that order.
  bool Declaration() {
    mAt += 5;
    std::string_view value;
    if (!SkipSpace() || !Skip("version") || !Equals() || !Quoted(value) || value != "1.0") return false;
    bool spaced = SkipSpace();
    if (spaced && Skip("encoding")) {
      if (!Equals() || !Quoted(value) || !SameIgnoringCase(value, "utf-8")) return false;
      spaced = SkipSpace();
    }
    if (spaced && Skip("standalone")) {
      if (!Equals() || !Quoted(value) || (value != "yes" && value != "no")) return false;
      SkipSpace();
    }
    return Skip("?>");
  }

  bool NCName(std::string_view& name) {
    const size_t from = mAt;
    if (mAt >= mXml.size() || !IsNameStart(mXml[mAt])) return false;
    while (mAt < mXml.size() && IsNameChar(mXml[mAt])) ++mAt;
    name = mXml.substr(from, mAt - from);
    return true;
  }
  bool ReadQName(QName& name) {
    const size_t from = mAt;
    std::string_view first;
    if (!NCName(first)) return false;
    name.prefix = {};
    name.local = first;
    if (Skip(":")) {
      name.prefix = first;
      if (!NCName(name.local)) return false;
    }
    name.whole = mXml.substr(from, mAt - from);
    return mAt < mXml.size() && mXml[mAt] != ':';
  }

  const Binding* Bound(std::string_view prefix) const {
    for (auto b = mBindings.rbegin(); b != mBindings.rend(); ++b) {
      if (b->prefix == prefix) return &*b;
    }
    return nullptr;
  }
  // A namespace declaration binds; any other attribute is kept to be
  // checked once the tag's declarations are all known.
  bool Declare(const Attribute& a, size_t depth) {
    const bool isDefault = a.name.prefix.empty() && a.name.local == "xmlns";
    if (!isDefault && a.name.prefix != "xmlns") {
      if (Reserved(a.name.prefix) || Reserved(a.name.local)) return false;
      mAttributes.push_back(a);
      return true;
    }
    const std::string_view prefix = isDefault ? std::string_view() : a.name.local;
    if (Reserved(prefix) || (!isDefault && a.value.empty())) return false;
    if (a.value == kXmlNamespace || a.value == kXmlnsNamespace) return false;
    for (char c : a.value) {
      if (IsSpace(c)) return false;
    }
    mBindings.push_back({prefix, a.value, depth});
    return mBindings.size() <= kMaxBindings;
  }
  bool ReadAttribute(size_t depth) {
    Attribute a;
    if (!ReadQName(a.name) || !Equals() || !Quoted(a.value)) return false;
    for (char c : a.value) {
      if (c == '<' || c == '&' || c == '\t' || c == '\n') return false;
    }
    for (std::string_view seen : mNames) {
      if (seen == a.name.whole) return false;
    }
    mNames.push_back(a.name.whole);
    if (mNames.size() > kMaxAttributes) return false;
    return Declare(a, depth);
  }
  // Each attribute's prefix bound, and no two naming the same attribute.
  bool AttributesSound() const {
    for (size_t i = 0; i < mAttributes.size(); ++i) {
      if (!mAttributes[i].name.prefix.empty() && Bound(mAttributes[i].name.prefix) == nullptr) return false;
      for (size_t j = 0; j < i; ++j) {
        if (mAttributes[j].name.local == mAttributes[i].name.local) return false;
      }
    }
    return true;
  }

  bool StartTag() {
    ++mAt;
    QName name;
    if (!ReadQName(name) || Reserved(name.prefix) || Reserved(name.local)) return false;
    const size_t depth = mOpen.size() + 1;
    mAttributes.clear();
    mNames.clear();
    while (true) {
      const bool spaced = SkipSpace();
      if (At(">") || At("/>")) break;
      if (!spaced || !ReadAttribute(depth)) return false;
    }
    if (!AttributesSound()) return false;
    const Binding* ns = Bound(name.prefix);
    if (!name.prefix.empty() && ns == nullptr) return false;
    mHandler.StartElement(ns ? ns->uri : std::string_view(), name.local);
    mOpen.push_back(name.whole);
    if (Skip(">")) return true;
    mAt += 2;
    Close();
    return true;
  }
  bool EndTag() {
    mAt += 2;
    QName name;
    if (!ReadQName(name)) return false;
    SkipSpace();
    if (!Skip(">") || name.whole != mOpen.back()) return false;
    Close();
    return true;
  }
  void Close() {
    while (!mBindings.empty() && mBindings.back().depth == mOpen.size()) mBindings.pop_back();
    mOpen.pop_back();
    mHandler.EndElement();
  }

  bool Reference(std::string& text) {
    static const char* const kEntities[][2] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}};
    if (++mReferences > kMaxReferences) return false;
    for (const auto& entity : kEntities) {
      if (Skip(entity[0])) {
        text += entity[1];
        return true;
      }
    }
    return false;
  }
  bool CharData() {
    const size_t end = mXml.find('<', mAt);
    if (end == std::string_view::npos) return false;
    if (mXml.substr(mAt, end - mAt).find("]]>") != std::string_view::npos) return false;
    std::string text;
    while (mAt < end) {
      const size_t amp = mXml.find('&', mAt);
      const size_t stop = amp < end ? amp : end;
      text.append(mXml.data() + mAt, stop - mAt);
      mAt = stop;
      if (mAt < end && !Reference(text)) return false;
    }
    mHandler.Text(text);
    return true;
  }

  std::string_view mXml;
  PlainXmlHandler& mHandler;
  size_t mAt = 0;
  unsigned mReferences = 0;
  std::vector<std::string_view> mOpen;  // the open elements' qualified names
  std::vector<Binding> mBindings;
  std::vector<Attribute> mAttributes;    // the current tag's, declarations aside
  std::vector<std::string_view> mNames;  // the current tag's attribute names
};

}  // namespace

bool ReadPlainXml(std::string_view xml, PlainXmlHandler& handler) { return PlainXmlScanner(xml, handler).Run(); }
