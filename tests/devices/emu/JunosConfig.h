#ifndef VANTREL_TESTS_DEVICES_EMU_JUNOSCONFIG_H
#define VANTREL_TESTS_DEVICES_EMU_JUNOSCONFIG_H

#include <string>
#include <vector>

// A Junos router's configuration, as much of it as deployments need: the
// committed configuration in the login's home ("junos.conf", and beside it
// "junos.effective" with the groups applied, for tests to judge the filter
// in effect), the candidate of the session, "load replace" of a file with
// "replace:" tags, "delete", "commit", "rollback", and "show" of a block,
// with "| display inheritance" showing what the applied groups add after
// the router's own statements, as a router does.
struct JunosNode {
  std::string statement;  // its words; "" for the top
  bool leaf = false;
  bool replace = false;   // tagged "replace:" in a loaded file
  std::string group;      // the group it was inherited from
  std::vector<JunosNode> children;
};

class JunosConfig {
 public:
  // Runs one command line of the router's (the scenario's "junos" action:
  // load, show, delete, commit or rollback) and returns its output lines.
  std::vector<std::string> Run(const std::string& operation, const std::string& line);

 private:
  void Start();
  std::vector<std::string> Load(const std::string& file);
  std::vector<std::string> Show(const std::string& line);
  std::vector<std::string> Delete(const std::string& path);
  void Commit();

  bool mStarted = false;
  JunosNode mCommitted;
  JunosNode mCandidate;
};

// Parses configuration text; false with a message for unbalanced braces.
bool ParseJunos(const std::string& text, JunosNode& top, std::string& error);
// The configuration with its applied groups inherited, noted by group.
JunosNode JunosInherited(const JunosNode& top);
// The text of the blocks and statements inside node, "##" notes before the
// inherited ones when notes is set.
void PrintJunos(const JunosNode& node, bool notes, std::vector<std::string>& lines, int depth = 0);

#endif
