#ifndef VANTREL_TESTS_DEVICES_PAIRSTATES_H
#define VANTREL_TESTS_DEVICES_PAIRSTATES_H

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// The policies of one zone pair ("trust:untrust") in each state an emulated
// Netscreen firewall recorded (lines "LINE\tSTATE", the state's pairs as
// "FROM:TO POLICY|POLICY;"), the last one the state it is left in; an empty
// list where the pair held none.
inline std::vector<std::vector<std::string>> PairStates(const std::string& record, const std::string& pair) {
  std::vector<std::vector<std::string>> states;
  std::istringstream lines(record);
  const std::string key = pair + " ";
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::vector<std::string> policies;
    size_t at = line.find('\t');
    for (at = line.find(key, at); at != std::string::npos && line[at - 1] != '\t' && line[at - 1] != ';';)
      at = line.find(key, at + 1);
    if (at != std::string::npos) {
      std::istringstream held(line.substr(at + key.size(), line.find(';', at) - at - key.size()));
      for (std::string policy; std::getline(held, policy, '|');) policies.push_back(policy);
    }
    states.push_back(policies);
  }
  return states;
}

// Whether each connection meets the old list or the new one: a first part
// of the old policies followed by a first part of the new ones, one of the
// two whole.
inline bool OneListWhole(const std::vector<std::string>& state, const std::vector<std::string>& old,
                         const std::vector<std::string>& fresh) {
  for (size_t olds = 0; olds <= std::min(state.size(), old.size()); ++olds) {
    size_t news = state.size() - olds;
    if (news > fresh.size() || (olds < old.size() && news < fresh.size())) continue;
    if (std::equal(state.begin(), state.begin() + olds, old.begin()) &&
        std::equal(state.begin() + olds, state.end(), fresh.begin()))
      return true;
  }
  return false;
}

#endif
