// A router's read-back of the filter in effect is outside input: the Junos
// link reads its terms and compares them with those sent, whatever the text
// holds (unbalanced braces, open comments and quotes, stray tags).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/JunosFilterTerms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  static const std::vector<JunosTerm> kSent = {{"ACL1", {"from protocol tcp", "then discard"}},
                                               {"ACL2", {"then accept"}}};
  std::vector<JunosTerm> top = JunosFilterTerms(text, {});
  std::vector<JunosTerm> nested = JunosFilterTerms(text, {"firewall", "family inet", "filter F"});
  // The same text read twice gives the same terms, and none differs from itself.
  if (!JunosTermDifference(top, JunosFilterTerms(text, {})).empty()) __builtin_trap();
  JunosTermDifference(kSent, top);
  JunosTermDifference(nested, kSent);
  return 0;
}
