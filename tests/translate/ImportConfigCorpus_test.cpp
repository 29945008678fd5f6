// Whole configurations of each family, rendered from random policies of our
// own in the forms real configurations use: object groups with ranges, ASA
// names, any4, entries placed by sequence or line numbers out of text order
// (IPv6 entries numbered in front or behind), JUNOS groups and the set form
// in either family, ip(6)tables insertions and multiport matches,
// Netscreen services of several members, besides interfaces, banners and
// lists of no interest. Each is imported and judged packet by packet against
// the policy's meaning: the import never permits a packet the policy denies,
// and, as each form is one the readers hold, decides every packet alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "tests/translate/RandomPolicy.h"

// Named, not anonymous: the test files of a folder are compiled as one.
namespace config_corpus {

using namespace random_policy;

// Ten families with 4 policies each give 40 configurations, and 4000 packets for each make 160,000
// decisions per run.
constexpr int kPoliciesPerFamily = 4;
constexpr int kPackets = 4000;

// One rule of a rendering: a term's values for one protocol.
struct Line {
  // Points into the caller's vector of terms, so that vector must outlive the Line and must not be
  // resized meanwhile.
  const Term* term;
  unsigned char protocol;
};

// Joins the prefixes of the listed networks in order. An empty list of networks gives an empty
// result, which the renderers read as any address.
std::vector<Prefix> Prefixes(const Definitions& d, const std::vector<int>& nets) {
  std::vector<Prefix> all;
  for (int n : nets) all.insert(all.end(), d.networks[n].begin(), d.networks[n].end());
  return all;
}

// For renderings of an entry per pair of prefixes: any is one prefix of no text.
std::vector<Prefix> PrefixesOrAny(const Definitions& d, const std::vector<int>& nets) {
  std::vector<Prefix> all = Prefixes(d, nets);
  // Without this placeholder an any side would make the loops over pairs run zero times and the
  // rule would vanish from the text. The empty text is what the renderers test to write any or to
  // leave the match out.
  if (all.empty()) all.push_back(Prefix{"", cpAddr_t{}, 0});
  return all;
}

// Splits each term into one Line per protocol, keeping the order of the terms, for forms in which
// a rule names a single protocol.
std::vector<Line> Lines(const std::vector<Term>& terms) {
  std::vector<Line> lines;
  for (const Term& t : terms) {
    for (unsigned char protocol : t.protocols) lines.push_back(Line{&t, protocol});
  }
  return lines;
}

// An IPv4 prefix stores its length with kIPv4CIDROffset added, so this and the mask helpers built
// on it hold for IPv4 prefixes only.
unsigned int Length(const Prefix& p) { return p.cidr - kIPv4CIDROffset; }
std::string Network(const Prefix& p) { return Quad(cpAddrToIPv4(p.network)); }
// Length 0 is handled apart because shifting a 32-bit value by 32 is undefined. Length 24 shifts
// by 8 and gives 255.255.255.0.
uint32_t MaskBits(unsigned int length) { return length == 0 ? 0 : ~uint32_t{0} << (32 - length); }
std::string Mask(const Prefix& p) { return Quad(MaskBits(Length(p))); }
std::string Wildcard(const Prefix& p) { return Quad(~MaskBits(Length(p))); }
std::string Last(const Prefix& p) { return Quad(cpAddrToIPv4(p.network) | ~MaskBits(Length(p))); }

// The order the text writes a rendering's entries in, and for each the place
// it takes among those written before it (from 1), so that the device's
// insertions give the policy's order.
std::vector<std::pair<size_t, size_t>> Insertions(std::mt19937& random, size_t count) {
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t k = 0; k < count; ++k) {
    size_t place = 1;
    // Counts the rules already written that precede this one in the policy. For the order 2, 0, 1
    // the places are 1, 1, 2: the list grows from 2 to 0 2 and then to 0 1 2, which is the
    // policy's order.
    for (size_t j = 0; j < k; ++j) place += order[j] < order[k];
    out.emplace_back(order[k], place);
  }
  return out;
}

// Port names each family defines for the policies' services.
std::string PortWord(unsigned int port, const char* const (&names)[4]) {
  // Runs parallel to names: slot 0 is the word for port 22, slot 3 the one for 443. A null slot,
  // like a port not listed here, falls through to the number.
  static const unsigned int kNamed[] = {22, 53, 80, 443};
  for (int i = 0; i < 4; ++i) {
    if (port == kNamed[i] && names[i]) return names[i];
  }
  return std::to_string(port);
}

// "eq www", "range 5000 5100", "gt 1023" behind a Cisco rule.
std::string CiscoPorts(const Definitions& d, const Term& t, const char* const (&names)[4]) {
  // A negative service means the term does not restrict ports. Otherwise it indexes d.services,
  // whose pairs are the first and last port.
  if (t.service < 0) return "";
  auto ports = d.services[t.service];
  // Tested first so that an open-ended range takes the gt form, which excludes its operand: 1024
  // to 65535 becomes gt 1023.
  if (ports.second == 65535) return " gt " + std::to_string(ports.first - 1);
  if (ports.first == ports.second) return " eq " + PortWord(ports.first, names);
  return " range " + std::to_string(ports.first) + " " + std::to_string(ports.second);
}

std::string CiscoProtocol(unsigned char protocol) {
  // Whatever is neither TCP nor UDP comes out as icmp, ICMPv6 included. Families that spell ICMPv6
  // differently must test for it before calling this.
  return protocol == kProtoTCP ? "tcp" : protocol == kProtoUDP ? "udp" : "icmp";
}

// ---- IOS: groups with ranges, entries written out of order with numbers ----

std::string IosSide(const std::vector<Prefix>& side, const std::string& name, std::string& groups,
                    std::mt19937& random) {
  // Returns the words for one side of an entry and, when it chooses a group, appends the
  // definition to groups. The name must therefore be unique within the configuration.
  if (side.empty()) return "any";
  // A single prefix is written in place about half the time and as a group of one otherwise, so
  // both forms get imported.
  if (side.size() == 1 && random() % 2) {
    return Length(side[0]) == 32 ? "host " + Network(side[0]) : Network(side[0]) + " " + Wildcard(side[0]);
  }
  groups += "object-group network " + name + "\n";
  for (const Prefix& p : side) {
    if (Length(p) == 32) {
      groups += " host " + Network(p) + "\n";
    } else if (random() % 2) {
      groups += " range " + Network(p) + " " + Last(p) + "\n";
    } else {
      groups += " " + Network(p) + " " + Mask(p) + "\n";
    }
  }
  return "object-group " + name;
}

std::string RenderIos(const Definitions& d, const std::vector<Term>& terms, std::mt19937& random) {
  // IOS gets no word for ports 22 and 443, so those are written as numbers.
  static const char* const kNames[4] = {nullptr, "domain", "www", nullptr};
  std::vector<Line> lines = Lines(terms);
  std::string groups, entries;
  std::vector<std::string> texts;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Term& t = *lines[i].term;
    std::string tag = std::to_string(i);
    // The two sides are separate statements so that their random draws happen in a fixed order; as
    // operands of one expression they could be evaluated either way round.
    std::string source = IosSide(Prefixes(d, t.sources), "SRC" + tag, groups, random);
    std::string target = IosSide(Prefixes(d, t.targets), "DST" + tag, groups, random);
    std::string ports = IsICMPProtocol(lines[i].protocol) ? "" : CiscoPorts(d, t, kNames);
    texts.push_back(std::string(t.accept ? " permit " : " deny ") + CiscoProtocol(lines[i].protocol) + " " + source +
                    " " + target + ports + "\n");
  }
  // The sequence number comes from the rule's place in the policy, not from where it is written:
  // rule 2 gets 30 even when its line comes first. The insertion place is not needed in this form.
  for (const auto& written : Insertions(random, texts.size()))
    entries += " " + std::to_string(10 * (written.first + 1)) + texts[written.first];
  // The banner and the list OTHER both hold a permit for everything. If the import took either for
  // part of T, packets the policy denies would be permitted and the comparison would fail.
  return "version 15.2\nhostname r1\n!\nbanner motd ^C\n permit ip any any\n^C\n!\n" + groups +
         "ip access-list extended OTHER\n permit ip any any\n!\nip access-list extended T\n" + entries +
         "!\ninterface GigabitEthernet0/1\n ip access-group T in\n!\nend\n";
}

// IPv6 lists: an entry per pair of prefixes, numbered in front or behind.
std::string IosIPv6Side(const Prefix& p) {
  if (p.text.empty()) return "any";
  // A full-length prefix becomes a host, and its text is cut at the slash because that form takes
  // a bare address.
  return p.cidr == CP_MAX_CIDR ? "host " + p.text.substr(0, p.text.find('/')) : p.text;
}

std::string RenderIosIPv6(const Definitions& d, const std::vector<Term>& terms, std::mt19937& random) {
  static const char* const kNames[4] = {nullptr, "domain", "www", nullptr};
  std::vector<std::string> texts;
  for (const Line& line : Lines(terms)) {
    const Term& t = *line.term;
    std::vector<Prefix> sources = PrefixesOrAny(d, t.sources), targets = PrefixesOrAny(d, t.targets);
    std::string ports = IsICMPProtocol(line.protocol) ? "" : CiscoPorts(d, t, kNames);
    // One entry per source and target pair: 2 sources and 3 targets give 6 entries with the same
    // action. Their order among themselves does not matter, but all must stay between the
    // neighbouring terms, which the numbering ensures.
    for (const Prefix& s : sources) {
      for (const Prefix& g : targets) {
        texts.push_back(std::string(t.accept ? "permit " : "deny ") + CiscoProtocol(line.protocol) + " " +
                        IosIPv6Side(s) + " " + IosIPv6Side(g) + ports);
      }
    }
  }
  std::string entries;
  for (const auto& written : Insertions(random, texts.size())) {
    std::string number = std::to_string(10 * (written.first + 1));
    // The same number is written either in front of the entry or behind it, and the choice is
    // drawn anew for each entry.
    entries += random() % 2 ? " sequence " + number + " " + texts[written.first] + "\n"
                            : " " + texts[written.first] + " sequence " + number + "\n";
  }
  return "hostname r1\n!\nipv6 access-list OTHER\n permit ipv6 any any\n!\nipv6 access-list T\n" + entries +
         "!\ninterface GigabitEthernet0/1\n ipv6 traffic-filter T in\n!\nend\n";
}

// ---- ASA: names, objects, any4, protocol groups, entries placed by line ----

struct AsaText {
  // Collected apart from the entries because RenderAsa prints names first, then objects, then the
  // entries that refer to them.
  std::string names, objects;
  // Shared by host names and object names across the whole configuration, so no name is defined
  // twice.
  int count = 0;
};

std::string AsaHost(const Prefix& p, AsaText& out, std::mt19937& random) {
  // Half the time the plain address is used. Otherwise a name line is added and the alias
  // returned, which the reader has to resolve back to the address.
  if (random() % 2) return Network(p);
  std::string name = "h" + std::to_string(out.count++);
  out.names += "name " + Network(p) + " " + name + "\n";
  return name;
}

std::string AsaSide(const std::vector<Prefix>& side, AsaText& out, std::mt19937& random) {
  if (side.empty()) return random() % 2 ? "any" : "any4";
  // The number is taken even when the side ends up written in place, so object numbers may have
  // gaps.
  std::string name = "o" + std::to_string(out.count++);
  // A lone prefix becomes a network object about one time in three. As an object, a /32 is always
  // a subnet with a full mask, because the range form is limited to shorter prefixes.
  if (side.size() == 1 && random() % 3 == 0) {
    out.objects += "object network " + name + "\n " +
                   (Length(side[0]) < 32 && random() % 2 ? "range " + Network(side[0]) + " " + Last(side[0])
                                                         : "subnet " + Network(side[0]) + " " + Mask(side[0])) +
                   "\n";
    return "object " + name;
  }
  if (side.size() == 1) {
    return Length(side[0]) == 32 ? "host " + AsaHost(side[0], out, random) : Network(side[0]) + " " + Mask(side[0]);
  }
  out.objects += "object-group network " + name + "\n";
  for (const Prefix& p : side) {
    out.objects += Length(p) == 32 ? " network-object host " + AsaHost(p, out, random) + "\n"
                                   : " network-object " + Network(p) + " " + Mask(p) + "\n";
  }
  return "object-group " + name;
}

std::string RenderAsa(const Definitions& d, const std::vector<Term>& terms, std::mt19937& random) {
  static const char* const kNames[4] = {"ssh", "domain", "www", "https"};
  AsaText out;
  out.objects = "object-group protocol TCPUDP\n protocol-object tcp\n protocol-object udp\n";
  std::vector<std::string> texts;
  for (const Term& t : terms) {
    // Rendered once per term, so the entries for its different protocols refer to the same
    // objects.
    std::string source = AsaSide(Prefixes(d, t.sources), out, random);
    std::string target = AsaSide(Prefixes(d, t.targets), out, random);
    std::vector<std::string> protocols;
    // The group stands for TCP and UDP together, so a term with two protocols must hold just that
    // pair for the single entry to mean the same as two.
    if (t.protocols.size() == 2 && random() % 2) {
      protocols.push_back("object-group TCPUDP");
    } else {
      for (unsigned char protocol : t.protocols) protocols.push_back(CiscoProtocol(protocol));
    }
    for (const std::string& protocol : protocols) {
      std::string ports = protocol == "icmp" ? "" : CiscoPorts(d, t, kNames);
      // Port names for TCP and UDP alike are few: numbers for both.
      if (protocol == "object-group TCPUDP" && t.service >= 0) {
        // With four null words PortWord writes digits for every port.
        static const char* const kNumbers[4] = {nullptr, nullptr, nullptr, nullptr};
        ports = CiscoPorts(d, t, kNumbers);
      }
      texts.push_back(std::string(t.accept ? "permit " : "deny ") + protocol + " " + source + " " + target + ports);
    }
  }
  std::string entries;
  for (const auto& written : Insertions(random, texts.size()))
    entries += "access-list T line " + std::to_string(written.second) + " extended " + texts[written.first] + "\n";
  return "ASA Version 9.8(4)\nhostname fw\nnames\n" + out.names + "interface GigabitEthernet0/0\n nameif outside\n" +
         out.objects + "access-list OTHER extended permit ip any any\n" + entries +
         "access-group T in interface outside\n";
}

// ---- JUNOS: the last terms inherited from an applied group, braced or set ----

std::string JunosPorts(const Definitions& d, const Term& t) {
  static const char* const kNames[4] = {"ssh", "domain", "http", "https"};
  // Indexes without a check, so callers must first make sure that t.service is not negative.
  auto ports = d.services[t.service];
  if (ports.first == ports.second) return PortWord(ports.first, kNames);
  // There is no gt form here: an open-ended range is written out in full, such as 1024-65535.
  return std::to_string(ports.first) + "-" + std::to_string(ports.second);
}

// Under family inet6 the protocol is the next header's, and ICMP is icmp6.
std::string JunosFamily(const Definitions& d) { return d.ipv6 ? "inet6" : "inet"; }
std::string JunosProtocolField(const Definitions& d) { return d.ipv6 ? "next-header" : "protocol"; }
std::string JunosProtocol(unsigned char protocol) {
  return protocol == kProtoICMPv6 ? "icmp6" : CiscoProtocol(protocol);
}

// A term's conditions as set-form phrases ("source-address 10.0.0.0/8").
std::vector<std::string> JunosConditions(const Definitions& d, const Term& t) {
  // A side without networks adds no condition, which leaves that side unrestricted. Several
  // phrases of the same field are alternatives, while different fields must all match.
  std::vector<std::string> out;
  for (const Prefix& p : Prefixes(d, t.sources)) out.push_back("source-address " + p.text);
  for (const Prefix& p : Prefixes(d, t.targets)) out.push_back("destination-address " + p.text);
  for (unsigned char protocol : t.protocols) out.push_back(JunosProtocolField(d) + " " + JunosProtocol(protocol));
  if (t.service >= 0) out.push_back("destination-port " + JunosPorts(d, t));
  return out;
}

// The braced form: address lists in blocks, protocols in one list.
std::string JunosFrom(const Definitions& d, const Term& t) {
  std::string from;
  const struct {
    const char* field;
    const std::vector<int>& nets;
  } sides[] = {{"source-address", t.sources}, {"destination-address", t.targets}};
  for (const auto& side : sides) {
    // An any side is left out altogether; an empty address block would not say the same.
    if (side.nets.empty()) continue;
    from += std::string("        ") + side.field + " {";
    for (const Prefix& p : Prefixes(d, side.nets)) from += " " + p.text + ";";
    from += " }\n";
  }
  from += "        " + JunosProtocolField(d) + " [";
  for (unsigned char protocol : t.protocols) from += " " + JunosProtocol(protocol);
  from += " ];\n";
  if (t.service >= 0) from += "        destination-port " + JunosPorts(d, t) + ";\n";
  return "      from {\n" + from + "      }\n";
}

std::string RenderJunos(const Definitions& d, const std::vector<Term>& terms, std::mt19937& random) {
  // Between 0 and 3 of the last terms move to group G. With 5 terms and 2 inherited, t0 to t2 stay
  // in the filter and t3 and t4 go to the group. This keeps the policy's order only if inherited
  // terms follow the filter's own. The later test adds instead of subtracting, so fewer terms than
  // inherited cannot wrap around below zero.
  size_t inherited = random() % 4;
  std::string own, group;
  for (size_t i = 0; i < terms.size(); ++i) {
    std::string term = "    term t" + std::to_string(i) + " {\n" + JunosFrom(d, terms[i]);
    term += std::string("      then ") + (terms[i].accept ? "accept" : "discard") + ";\n    }\n";
    (i + inherited < terms.size() ? own : group) += term;
  }
  // The groups are applied before the text defines them, and re0 is applied too although it holds
  // no filter, so the reader has to pick the right group and merge its terms into T.
  return "system { host-name r1; }\napply-groups [ G re0 ];\n"
         "groups {\n  G { firewall { family " + JunosFamily(d) + " { filter T {\n" + group + "  } } } }\n"
         "  re0 { system { host-name r1-re0; } }\n}\n"
         "firewall {\n  family " + JunosFamily(d) + " {\n  filter OTHER { term all { then accept; } }\n  filter T {\n" +
         own + "  }\n  }\n}\ninterfaces { ge-0/0/0 { unit 0 { family " + JunosFamily(d) +
         " { filter { input T; } } } } }\n";
}

std::string RenderJunosSet(const Definitions& d, const std::vector<Term>& terms, std::mt19937& random) {
  size_t inherited = random() % 4;
  const std::string family = "firewall family " + JunosFamily(d);
  std::string text = "set system host-name r1\nset apply-groups G\nset " + family + " filter OTHER term all then accept\n";
  for (size_t i = 0; i < terms.size(); ++i) {
    // The same path is used for the group and for the filter itself, with only the prefix
    // differing; it is repeated on every line because the set form has no nesting.
    std::string at = (i + inherited < terms.size() ? "set " : "set groups G ") + family + " filter T term t" +
                     std::to_string(i);
    for (const std::string& condition : JunosConditions(d, terms[i])) text += at + " from " + condition + "\n";
    text += at + (terms[i].accept ? " then accept\n" : " then discard\n");
  }
  return text + "set interfaces ge-0/0/0 unit 0 family " + JunosFamily(d) + " filter input T\n";
}

// ---- iptables: rules inserted out of order, multiport matches ----

std::string RenderIptables(const Definitions& d, const std::vector<Term>& terms, std::mt19937& random) {
  std::vector<std::string> rules;
  for (const Line& line : Lines(terms)) {
    const Term& t = *line.term;
    std::vector<Prefix> sources = PrefixesOrAny(d, t.sources), targets = PrefixesOrAny(d, t.targets);
    std::string match = " -p " + (line.protocol == kProtoICMPv6 ? std::string("ipv6-icmp") : CiscoProtocol(line.protocol));
    if (t.service >= 0 && !IsICMPProtocol(line.protocol)) {
      auto ports = d.services[t.service];
      // A single port is written alone and a range with a colon, such as 5000:5100.
      std::string range = std::to_string(ports.first) + (ports.first == ports.second ? "" : ":" + std::to_string(ports.second));
      // Both spellings match the same destination ports, so the choice changes only what the
      // reader has to parse.
      match += random() % 2 ? " -m multiport --dports " + range : " --dport " + range;
    }
    for (const Prefix& s : sources) {
      for (const Prefix& g : targets) {
        rules.push_back((s.text.empty() ? "" : " -s " + s.text) + (g.text.empty() ? "" : " -d " + g.text) + match +
                        (t.accept ? " -j ACCEPT" : " -j DROP"));
      }
    }
  }
  // INPUT drops what no rule matches. The other chains accept, and OUTPUT has an accept rule of
  // its own below, so mixing chains up would permit packets the policy denies.
  std::string text = "# Generated by iptables-save\n*filter\n:INPUT DROP [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n";
  size_t count = 0;
  for (const auto& written : Insertions(random, rules.size())) {
    // A place equal to the number of rules written so far, this one included, is the end of the
    // chain, where appending and inserting do the same. For the order 2, 0, 1 only the first rule
    // may be appended; the others need -I INPUT 1 and -I INPUT 2.
    bool last = written.second == ++count;
    text += (last && random() % 2 ? "-A INPUT" : "-I INPUT " + std::to_string(written.second)) + rules[written.first] +
            "\n";
  }
  return text + "-A OUTPUT -j ACCEPT\nCOMMIT\n";
}

// ---- Netscreen: addresses in their zones, services of a member per protocol ----

std::string RenderNetscreen(const Definitions& d, const std::vector<Term>& terms, std::mt19937&) {
  // Objects and policies are gathered separately so that each address and service is defined
  // before a policy names it.
  std::string objects = "set interface \"ethernet1\" zone \"Trust\"\n", policies;
  for (size_t i = 0; i < terms.size(); ++i) {
    const Term& t = terms[i];
    std::string id = std::to_string(i + 1);
    // Defines one address per prefix in the given zone and returns the quoted names. Tag, policy
    // id and index keep them apart: the first source of policy 3 is s3_0.
    auto names = [&](const std::vector<Prefix>& side, const char* zone, const char* tag) {
      std::vector<std::string> out;
      for (size_t k = 0; k < side.size(); ++k) {
        std::string name = "\"" + std::string(tag) + id + "_" + std::to_string(k) + "\"";
        objects += "set address \"" + std::string(zone) + "\" " + name + " " + Network(side[k]) + " " + Mask(side[k]) + "\n";
        out.push_back(name);
      }
      // Guarantees at least one name, which the policy line relies on when it takes element 0 of
      // each side.
      if (out.empty()) out.push_back("\"Any\"");
      return out;
    };
    std::vector<std::string> sources = names(Prefixes(d, t.sources), "Trust", "s");
    std::vector<std::string> targets = names(Prefixes(d, t.targets), "Untrust", "d");
    std::string service = "\"svc" + id + "\"";
    for (size_t k = 0; k < t.protocols.size(); ++k) {
      // A term without a service gets the full port range, so the service then restricts the
      // protocol alone.
      auto ports = t.service >= 0 ? d.services[t.service] : std::make_pair(0u, 65535u);
      // The first protocol creates the service and later ones are added to it with a plus sign, so
      // one policy covers all protocols of the term.
      objects += "set service " + service + (k ? " + " : " protocol ") + std::to_string(t.protocols[k]) +
                 " src-port 0-65535 dst-port " + std::to_string(ports.first) + "-" + std::to_string(ports.second) + "\n";
    }
    policies += "set policy id " + id + " from \"Trust\" to \"Untrust\" " + sources[0] + " " + targets[0] + " " + service +
                (t.accept ? " permit\n" : " deny\n");
    // Each side has at least one name, so a sum of 2 means the policy line has already named
    // everything.
    if (sources.size() + targets.size() == 2) continue;
    // Naming the id again reopens the policy. The loops start at 1 because the first source and
    // target are already in it, and exit closes it before the next policy begins.
    policies += "set policy id " + id + "\n";
    for (size_t k = 1; k < sources.size(); ++k) policies += "set src-address " + sources[k] + "\n";
    for (size_t k = 1; k < targets.size(); ++k) policies += "set dst-address " + targets[k] + "\n";
    policies += "exit\n";
  }
  return objects + policies;
}

struct Family {
  const char* name;
  std::function<std::string(const Definitions&, const std::vector<Term>&, std::mt19937&)> render;
  // The name the imported list is looked up by. Netscreen policies have no list name of their own,
  // so the pair of zones serves instead.
  const char* list;
  bool ipv6;
};

// Renderers that serve both address families appear twice, and the ipv6 flag decides which
// definitions they receive.
const Family kFamilies[] = {
    {"IOS", RenderIos, "T", false},
    {"IOS IPv6", RenderIosIPv6, "T", true},
    {"ASA", RenderAsa, "T", false},
    {"JUNOS", RenderJunos, "T", false},
    {"JUNOS inet6", RenderJunos, "T", true},
    {"JUNOS set form", RenderJunosSet, "T", false},
    {"JUNOS set form inet6", RenderJunosSet, "T", true},
    {"iptables", RenderIptables, "INPUT", false},
    {"ip6tables", RenderIptables, "INPUT", true},
    {"Netscreen", RenderNetscreen, "\"Trust\" to \"Untrust\"", false},
};

TEST(ImportConfigCorpus, EveryFamilysWholeConfigurationsDecideAsThePolicy) {
  // The fixed seed makes a failure repeatable. All families draw from this one generator, so
  // adding a family, or a random draw in a renderer, changes every configuration after it.
  std::mt19937 random(959);
  for (const Family& family : kFamilies) {
    for (int policy = 0; policy < kPoliciesPerFamily; ++policy) {
      SCOPED_TRACE(std::string(family.name) + " policy " + std::to_string(policy));
      // Definitions come first because the terms refer to them by index, and rendering follows
      // from both.
      Definitions d = MakeDefinitions(random, family.ipv6);
      std::vector<Term> terms = MakeTerms(random, d);
      std::string text = family.render(d, terms, random);
      // Taken from the same definitions and terms as the text but without passing through it,
      // which gives the import something independent to be judged against.
      ACLList meaning = Meaning(d, terms);
      std::vector<Packet> packets;
      // Packets are drawn with the definitions at hand and after the text is rendered, so changing
      // their number shifts the policies that follow but not this one.
      for (int i = 0; i < kPackets; ++i) packets.push_back(MakePacket(random, d));
      ExpectImportDecidesAsMeaning(text, family.list, meaning, packets);
    }
  }
}

}  // namespace config_corpus
