#ifndef VANTREL_BENCH_RENDERDIALECTS_H
#define VANTREL_BENCH_RENDERDIALECTS_H

#include <cstring>
#include <string>
#include <utility>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpStringArray.h"
#include "translate/CiscoGenerator.h"
#include "translate/IptablesGenerator.h"
#include "translate/JunosGenerator.h"

namespace bench {

// A rendering: the IOS generator gives lines, the others one text.
struct RenderedText {
  cpStringArray lines;
  cpBuffer text;

  unsigned int Lines() const {
    if (text.length() == 0) return lines.size();
    unsigned int count = 0;
    for (const char* at = text.c_str(); (at = static_cast<const char*>(memchr(at, '\n', text.c_str() + text.length() - at)));
         ++at)
      ++count;
    return count;
  }

  // The text as a device receives it, a line feed after every line; lines go
  // out through one piece of 64 KB, never a copy of the whole text.
  bool WriteTo(int fd) const {
    if (text.length() != 0 || lines.empty()) return cpWriteAll(fd, text.data(), text.length());
    std::string piece;
    piece.reserve(2 * kPiece);
    for (uint32_t i = 0; i < lines.size(); ++i) {
      piece.append(lines.Get(i)).push_back('\n');
      if (piece.size() < kPiece) continue;
      if (!cpWriteAll(fd, piece)) return false;
      piece.clear();
    }
    return cpWriteAll(fd, piece);
  }

  static constexpr size_t kPiece = 64 * 1024;
};

// A list read from the store is rendered once: the generators take it over
// instead of copying it.
typedef bool (*Renderer)(ACLList& list, RenderedText& out);

struct RenderDialect {
  const char* name;
  Renderer render;
};

inline const RenderDialect kRenderDialects[] = {
    {"ios",
     [](ACLList& list, RenderedText& out) {
       return ConvertACLToCiscoIOS(out.lines, std::move(list), "policy", false, false, true, false, false);
     }},
    {"junos",
     [](ACLList& list, RenderedText& out) {
       return ConvertACLToJuniper2(out.text, std::move(list), "policy", false, false, true, true, false, 2, "");
     }},
    // As a JUNOS device deploys by default: rules merged into fewer terms.
    {"junos_combined",
     [](ACLList& list, RenderedText& out) {
       return ConvertACLToJuniper2(out.text, std::move(list), "policy", false, true, true, true, false, 2, "");
     }},
    {"iptables",
     [](ACLList& list, RenderedText& out) { return ConvertACLToIptables(out.text, std::move(list), false, true, false); }},
};

inline const RenderDialect* FindRenderDialect(const std::string& name) {
  for (const RenderDialect& dialect : kRenderDialects) {
    if (name == dialect.name) return &dialect;
  }
  return nullptr;
}

}  // namespace bench

#endif
