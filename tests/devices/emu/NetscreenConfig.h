#ifndef VANTREL_TESTS_DEVICES_EMU_NETSCREENCONFIG_H
#define VANTREL_TESTS_DEVICES_EMU_NETSCREENCONFIG_H

#include <string>
#include <vector>

// A Netscreen firewall's configuration lines: zones, addresses (named per
// zone), services and policies (numbered, evaluated in the order shown), as
// the device keeps them in the login's home ("netscreen-config", seeded
// from a scenario file when absent), so tests can seed a firewall and see
// which policies each zone pair holds. Changes take effect at once, as on
// the device: a policy without an id gets the next free one and goes last,
// and a policy taken is answered with its id ("policy id = N");
// an object in use, a policy naming a missing object, a duplicate name or id
// and the removal of something missing are refused with "Failed command".
class NetscreenConfig {
 public:
  // Runs one line (the scenario's "netscreen" action): "load" reads the
  // configuration, "show" answers "get config", "apply" carries out a set or
  // unset line, "save" copies it to "netscreen-saved". seed is the file read
  // when the home holds no configuration yet.
  std::vector<std::string> Run(const std::string& operation, const std::string& line, const std::string& seed);
  bool Loaded() const { return mLoaded; }
  // Whether the configuration differs from the one a restart brings back:
  // the one saved last, else the seed.
  bool Unsaved(const std::string& seed);
  // Each zone pair's policies in order, their objects resolved, so that the
  // same list under other names and ids reads alike: "FROM:TO POLICY|...;"
  // with POLICY "SOURCE>DESTINATION SERVICE ACTION", an address as
  // "A.B.C.D/N", a service as "PROTOCOL:SOURCE-PORTS:DESTINATION-PORTS"
  // joined by "+", "any" for any, and "?" for an object the device lacks.
  std::string State() const;

 private:
  // The refusal, or "" when the line was carried out.
  std::string Apply(const std::string& line);
  void Load(const std::string& seed);
  void Write() const;

  bool mLoaded = false;
  std::vector<std::string> mLines;
};

#endif
