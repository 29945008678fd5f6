#include "web/PageMarkers.h"

#include <cstring>
#include <vector>

namespace {

// Every marker name starts so, and holds no "<" after its first character,
// so two places never overlap.
const char kMarkerStart[] = "<!--";

// The start of a form tag, whose closing ">" the form field follows.
const char kFormStart[] = "<form";
constexpr size_t kFormStartLength = sizeof kFormStart - 1;

// The first marker start at or after the text's start, or null. A page has
// thousands of "<" but a few dozen "!", which the C library finds many
// times faster than its search for a whole text.
const char* FindMarkerStart(const char* text) {
  if (*text == '\0') return nullptr;
  for (const char* bang = strchr(text + 1, '!'); bang != nullptr; bang = strchr(bang + 1, '!')) {
    if (bang[-1] == kMarkerStart[0] && bang[1] == kMarkerStart[2] && bang[2] == kMarkerStart[3]) return bang - 1;
  }
  return nullptr;
}

// Writes the filled page, putting the form field after each form tag of the
// text as it is written, so that the page is gone over once.
class PageFiller {
 public:
  PageFiller(std::string& out, const PageMarker* markers, size_t count, const std::string& formField)
      : mOut(out), mMarkers(markers), mCount(count), mFormField(formField), mMade(count) {}

  void Fill(const char* text, size_t first) {
    const char* from = text;
    for (const char* at = FindMarkerStart(from); at != nullptr; at = FindMarkerStart(at + 1)) {
      for (size_t i = first; i < mCount; ++i) {
        size_t length = strlen(mMarkers[i].name);
        if (length == 0 || strncmp(at, mMarkers[i].name, length) != 0) continue;
        Write(from, static_cast<size_t>(at - from));
        Fill(Value(i).c_str(), i + 1);
        from = at + length;
        at = from - 1;
        break;
      }
    }
    Write(from, strlen(from));
  }

 private:
  const std::string& Value(size_t i) {
    if (mMarkers[i].make == nullptr) return mMarkers[i].value;
    if (!mMade[i].done) {
      mMade[i].value = mMarkers[i].make();
      mMade[i].done = true;
    }
    return mMade[i].value;
  }

  // Appends a piece of the page. A form tag may start in one piece and
  // close in a later one (a marker's text inside the tag), so what has been
  // seen of it carries over between pieces.
  void Write(const char* piece, size_t size) {
    if (mFormField.empty()) {
      mOut.append(piece, size);
      return;
    }
    const char* end = piece + size;
    const char* from = piece;
    const char* at = piece;
    while (at < end) {
      if (mInFormTag) {
        const void* close = memchr(at, '>', static_cast<size_t>(end - at));
        if (close == nullptr) break;
        at = static_cast<const char*>(close) + 1;
        mOut.append(from, static_cast<size_t>(at - from));
        mOut += mFormField;
        from = at;
        mInFormTag = false;
      } else if (mFormMatched > 0) {
        // The tag's start began in an earlier piece. Only its first
        // character is "<", so a mismatch starts the search afresh here.
        if (*at != kFormStart[mFormMatched]) {
          mFormMatched = 0;
          continue;
        }
        ++at;
        if (++mFormMatched == kFormStartLength) {
          mFormMatched = 0;
          mInFormTag = true;
        }
      } else {
        // Its "f", rarer than "<", with the "<" before it (which may have
        // ended the piece before).
        const void* letter = memchr(at, kFormStart[1], static_cast<size_t>(end - at));
        if (letter == nullptr) break;
        at = static_cast<const char*>(letter);
        const char before = at > piece ? at[-1] : mLast;
        ++at;
        if (before == kFormStart[0]) mFormMatched = 2;
      }
    }
    mOut.append(from, static_cast<size_t>(end - from));
    if (size > 0) mLast = piece[size - 1];
  }

  std::string& mOut;
  const PageMarker* mMarkers;
  size_t mCount;
  const std::string& mFormField;
  struct Made {
    bool done = false;
    std::string value;
  };
  std::vector<Made> mMade;
  bool mInFormTag = false;
  size_t mFormMatched = 0;
  // The last character of the pieces so far.
  char mLast = '\0';
};

}  // namespace

// Room for the texts made while filling (the navigation) and the form
// fields, so that a page's text is not copied again while it grows.
constexpr size_t kMadeTextRoom = 16384;

void FillPageMarkers(std::string& text, const PageMarker* markers, size_t count, const std::string& formField) {
  size_t size = text.size() + kMadeTextRoom;
  for (size_t i = 0; i < count; ++i) size += markers[i].value.size();
  std::string filled;
  filled.reserve(size);
  PageFiller(filled, markers, count, formField).Fill(text.c_str(), 0);
  text.swap(filled);
}
