/*
 * Edits a firewall's configuration file one command at a time. Each call of ApplyToRunningConfig
 * reads the whole file, picks a handler from kForms by how the line starts, lets it change the
 * lines and writes them all back. Nothing is kept in memory between calls, so the file is the only
 * state. Handlers return "" except when a list to be cleared is not there, and then they return
 * its name.
 */
#include "tests/devices/emu/RunningConfig.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

const char kRunning[] = "running-config";
const char kStartup[] = "startup-config";

typedef std::vector<std::string> Config;

// A missing file reads as an empty configuration, so the first command can start from nothing.
Config Read(const char* name) {
  std::ifstream in(name);
  Config lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// The lines kept stay in their order, which matters for access lists. match is a plain function
// pointer, so what it compares with has to come through key.
void RemoveIf(Config& config, bool (*match)(const std::string& line, const std::vector<std::string>& key),
              const std::vector<std::string>& key) {
  Config kept;
  for (const std::string& line : config)
    if (!match(line, key)) kept.push_back(line);
  config = kept;
}

// key: the list's name.
bool OfList(const std::string& line, const std::vector<std::string>& key) {
  std::vector<std::string> words = Words(line);
  // The name's position: 2 after "ipv6 access-list", 1 after "access-list". Whole words are
  // compared, so clearing "out" leaves "out2" alone.
  size_t name = words.size() > 1 && words[0] == "ipv6" ? 2 : 1;
  return words.size() > name && words[name - 1] == "access-list" && words[name] == key[0];
}

// key: the words of an access-group line; the same interface and direction.
bool SameBinding(const std::string& line, const std::vector<std::string>& key) {
  std::vector<std::string> words = Words(line);
  // In "access-group NAME in interface outside" word 2 is the direction and word 4 the interface.
  // The name is left out of the comparison, so a new list displaces the old one.
  return words.size() == 5 && words[0] == "access-group" && words[2] == key[2] && words[4] == key[4];
}

std::string Unquoted(const std::string& name) {
  return name.size() >= 2 && name.front() == '"' && name.back() == '"' ? name.substr(1, name.size() - 2) : name;
}

// key: the list's name; a line binding it, on any interface and direction.
bool BindsList(const std::string& line, const std::vector<std::string>& key) {
  std::vector<std::string> words = Words(line);
  return words.size() >= 3 && words[0] == "access-group" && words[1] == key[0];
}

// The list's name when the configuration holds no line of it. The firewall
// removes a list whole together with every access-group line binding it:
// those interfaces are left without a list.
std::string ClearList(Config& running, const std::string& line) {
  // The forms that lead here are expected to end with the list's name.
  std::string name = Unquoted(Words(line).back());
  size_t before = running.size();
  RemoveIf(running, OfList, {name});
  // An unchanged size means the list was not held, and its bindings are then left alone.
  if (running.size() == before) return name;
  RemoveIf(running, BindsList, {name});
  return "";
}

std::string Bind(Config& running, const std::string& line) {
  std::vector<std::string> words = Words(line);
  if (words.size() != 5) return "";
  // The old binding goes before the new one is added. In the other order the new line would match
  // as well and be removed.
  RemoveIf(running, SameBinding, words);
  running.push_back(line);
  return "";
}

std::string Unbind(Config& running, const std::string& line) {
  Config kept;
  for (const std::string& held : running)
    if (held != line.substr(3)) kept.push_back(held);
  running = kept;
  return "";
}

std::string Define(Config& running, const std::string& line) {
  // Added at the end, so a list's entries stand in the order they were given.
  running.push_back(line);
  return "";
}

// The first form that fits is used. No start is the beginning of another, so their order is free
// at present, but a shorter start added later would have to follow the longer ones.
const struct {
  const char* start;
  std::string (*apply)(Config& running, const std::string& line);
} kForms[] = {
    {"clear configure access-list ", ClearList}, {"clear configure ipv6 access-list ", ClearList},
    {"no access-list ", ClearList},              {"no access-group ", Unbind},
    {"access-group ", Bind},                     {"access-list ", Define},
    {"ipv6 access-list ", Define},               {"no established ", Unbind},
    {"established ", Define},
};

void Write(const char* name, const Config& lines) { ReplaceConfigFile(name, lines); }

}  // namespace

void ReplaceConfigFile(const char* name, const std::vector<std::string>& lines) {
  std::string temporary = std::string(name) + ".new";
  {
    // The inner block closes the stream, so the lines are flushed before the rename puts the file
    // in place.
    std::ofstream out(temporary, std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
  }
  rename(temporary.c_str(), name);
}

std::string ApplyToRunningConfig(const std::string& line) {
  Config running = Read(kRunning);
  if (line == "write memory") {
    Write(kStartup, running);
    return "";
  }
  for (const auto& form : kForms) {
    if (!StartsWith(line, form.start)) continue;
    std::string missing = form.apply(running, line);
    // Written back whatever the handler returned. A line that fits no form never gets here and
    // leaves the file untouched.
    Write(kRunning, running);
    return missing;
  }
  return "";
}

std::string RunningConfigMessage(const std::string& message, const std::string& name) {
  std::string text = message;
  size_t at = text.find("%s");
  // Only the first "%s" is replaced, and a message without one comes back unchanged.
  return at == std::string::npos ? text : text.replace(at, 2, name);
}
