#ifndef VANTREL_TESTS_DEVICES_EMU_IOSCONFIG_H
#define VANTREL_TESTS_DEVICES_EMU_IOSCONFIG_H

#include <string>
#include <vector>

// An IOS router's named and numbered access lists, object groups and
// interface bindings, as blocks of
// configuration lines: the running configuration in the login's home
// ("running-config") and the saved one ("startup-config"), so tests can
// seed a router and see which list each interface filters with. A block
// begins with its header ("ip access-list extended NAME", "interface X")
// and holds the indented lines typed in its mode; a binding replaces the
// one of the same direction, as on a router. The configuration is read at
// the first line and kept in memory; the entries of a list reach the file
// with the next other change, a show, a save or Flush, so a long list costs
// the router no more than typing it.
struct IosBlock {
  std::string header;
  std::vector<std::string> lines;  // indented by one blank, as shown
};

class IosConfig {
 public:
  // Runs one line (the scenario's "ios" action): "apply" changes the
  // configuration with the line typed in the current block, "stack" the
  // same on a switch that binds lists beside each other, "save" copies it
  // to the saved one, "show" answers "show running-config interface X",
  // "include" a running configuration filtered by a pattern, "accounting"
  // a list as FTOS shows it, "lists" one as IOS shows it. The entries of a list are stored as the device
  // stores them: each address cleared under its mask.
  std::vector<std::string> Run(const std::string& operation, const std::string& line);
  // Writes what the file does not hold yet; at the end of the session.
  void Flush();

 private:
  // False when the line changed nothing.
  bool Apply(const std::string& line, bool stacked, bool& entry);
  std::vector<std::string> ShowInterface(const std::string& line) const;
  std::vector<std::string> Include(const std::string& line) const;
  std::vector<std::string> Accounting(const std::string& line) const;
  std::vector<std::string> Lists(const std::string& line) const;

  bool mLoaded = false;
  bool mUnwritten = false;
  std::vector<IosBlock> mRunning;

  // The header of the block that the lines typed now belong to.
  std::string mBlock;
};

#endif
