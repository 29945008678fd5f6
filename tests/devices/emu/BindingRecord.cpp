/*
 * Boils a running configuration down to its access list bindings and the size of each bound list.
 * One pass over the file remembers the last unindented line as the current block and collects
 * bindings and entry counts separately. The two are joined only after the pass, so a list may be
 * defined below the line that binds it.
 */
#include "tests/devices/emu/BindingRecord.h"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

struct Binding {
  std::string interface;
  std::string direction;
  std::string list;
};

// A firewall line "access-group LIST in interface X", or an IOS line under
// "interface X": "ip access-group LIST in", "ipv6 traffic-filter LIST out".
bool ReadBinding(const std::vector<std::string>& words, const std::string& block, Binding& binding) {
  if (words.size() == 5 && words[0] == "access-group" && words[3] == "interface") {
    binding = {words[4], words[2], words[1]};
    return true;
  }
  bool ios = words.size() == 4 && (words[0] == "ip" || words[0] == "ipv6") &&
             (words[1] == "access-group" || words[1] == "traffic-filter");
  if (!ios || block.compare(0, 10, "interface ") != 0) return false;
  binding = {block.substr(10), words[3], words[2]};
  return true;
}

}  // namespace

bool IsListEntry(const std::string& line) {
  std::vector<std::string> words = Words(line);
  if (words.empty()) return false;
  // In "seq 10 permit ip any any" the keyword is word 2; the size check keeps a bare "seq 10" from
  // indexing past the end.
  size_t at = words.size() > 2 && words[0] == "seq" ? 2 : 0;
  if (words[at] == "permit" || words[at] == "deny" || words[at] == "remark") return true;
  // The list name is word 1 in "access-list WEB permit ip any any" and word 2 behind "ipv6". A
  // word must follow it, so the header "ipv6 access-list WEB" is no entry.
  size_t name = words[0] == "ipv6" ? 2 : 1;
  return words.size() > name + 1 && words[name - 1] == "access-list" && words[name + 1] != "rename";
}

std::string BindingState(const std::string& runningConfig) {
  std::ifstream in(runningConfig);
  std::map<std::string, int> entries;
  std::vector<Binding> bindings;
  std::string block;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (line[0] != ' ') block = line;
    Binding binding;
    if (ReadBinding(words, block, binding)) {
      bindings.push_back(binding);
    } else if (line[0] == ' ' && (block.compare(0, 15, "ip access-list ") == 0 ||
                                  block.compare(0, 17, "ipv6 access-list ") == 0)) {
      // The header's last word is the name: "ip access-list extended WEB" counts for WEB.
      ++entries[Words(block).back()];
    } else if (IsListEntry(line)) {
      ++entries[words[words[0] == "ipv6" ? 2 : 1]];
    }
  }
  std::string state;
  // Looking up a list that was never counted yields 0.
  for (const Binding& binding : bindings)
    state += binding.interface + " " + binding.direction + " " + binding.list + " " +
             std::to_string(entries[binding.list]) + ";";
  return state;
}
