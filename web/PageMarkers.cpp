#include "web/PageMarkers.h"

#include <cstring>

namespace {

// Every marker name starts so, and holds no "<" after its first character,
// so two places never overlap.
const char kMarkerStart[] = "<!--";

void AppendFilled(std::string& out, const char* text, const PageMarker* markers, size_t count, size_t first) {
  const char* from = text;
  for (const char* at = strstr(from, kMarkerStart); at != nullptr; at = strstr(at + 1, kMarkerStart)) {
    for (size_t i = first; i < count; ++i) {
      size_t length = strlen(markers[i].name);
      if (length == 0 || strncmp(at, markers[i].name, length) != 0) continue;
      out.append(from, static_cast<size_t>(at - from));
      AppendFilled(out, markers[i].value.c_str(), markers, count, i + 1);
      from = at + length;
      at = from - 1;
      break;
    }
  }
  out.append(from);
}

}  // namespace

void FillPageMarkers(std::string& text, const PageMarker* markers, size_t count) {
  size_t size = text.size();
  for (size_t i = 0; i < count; ++i) size += markers[i].value.size();
  std::string filled;
  filled.reserve(size);
  AppendFilled(filled, text.c_str(), markers, count, 0);
  text.swap(filled);
}
