// Property test over every family reader: an imported list never permits a
// packet that its configuration denies, and every line left out is named in
// the import's messages. Each fixture is a small configuration of our own
// whose decisions for a handful of packets are written down by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "acl/AclXml.h"
#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "tests/acl/ListDecision.h"
#include "translate/ACLImport.h"

namespace {

// The device's decision for a packet, and what the import may make of it.
enum Expected {
  kDenied,       // the configuration denies it: the import never permits it
  kPermitted,    // permitted by a line the reader reads: the import permits it too
  kPermittedBy,  // permitted by a line left out: the import may deny it
};

// One packet with its verdict, filled by position in the tables: text first, verdict second.
// MakePacket parses the text only once the list has been imported, so the text of a packet under a
// refused list is never read.
struct PacketCase {
  // "tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", "udp ... ", "icmp 1.1.1.1 > 2.2.2.2 8/0",
  // "icmp6 2001:db8::1 > 2001:db8::2 128/0", "tcp [2001:db8::1]:1000 > [2001:db8::2]:22 syn"
  const char* packet;
  // The decision of the device for the whole configuration, worked out by hand and not taken from
  // what the reader returns. Order counts: a packet denied by an early entry is kDenied even if a
  // later one permits it.
  Expected expected;
};

// One configuration, the list to read from it and what must come out. The tables fill this struct
// by position, so a field added or moved changes the meaning of each entry in all four tables.
// CheckFixtures uses the fields in this order: scan the text, import the list, compare the result,
// search the messages, then decide the packets.
struct Fixture {
  // Shown with a failure through SCOPED_TRACE and used for nothing else. Names need not be unique:
  // two ASA fixtures share one, the first about a service group and the second about a network
  // group, and the configuration or the messages tell them apart.
  const char* name;
  // Owns its characters, since some texts are joined from a shared prefix such as
  // kNetscreenObjects or built in a local string that is gone when the table is returned. Messages
  // may quote configuration lines by number, so a line added at the front of a text can shift the
  // numbers expected in leftOut.
  std::string text;
  // The name as the family gives it: the list, filter or chain name, the two quoted zones joined
  // by "to" for Netscreen, the text of the comment element for XML, and an empty string for CSV. A
  // text may hold several lists; this picks the one imported, as with "E" and "S" of the shared
  // Aruba text.
  const char* list;
  // Compared with the return value of ImportList. Losing a permit still counts as imported,
  // because the list only gets narrower; losing a deny must give false, because the rules behind
  // it would then let its packets through.
  bool imported;                       // false: the list must be refused
  std::vector<std::string> leftOut;    // texts the messages must hold, one per line left out
  // Decided one by one against the imported list. It may be empty, as it is for many refused
  // lists, where there is no list to ask and CheckFixtures skips the packets in any case.
  std::vector<PacketCase> packets;
};

// "10.0.0.1:22", "10.0.0.1", "[2001:db8::1]:22" or "2001:db8::1"
void ReadEnd(const std::string& text, cpAddr_t& address, unsigned int& port) {
  // Brackets are needed only where an IPv6 address carries a port, as its own colons would hide
  // the one before the port. A text that starts with a bracket must therefore go on with "]:" and
  // a port, since the next line searches for that pair.
  bool bracketed = text[0] == '[';
  size_t colon = bracketed ? text.find("]:") + 1 : text.find(':') == text.rfind(':') ? text.find(':') : std::string::npos;
  address = Addr(text.substr(bracketed ? 1 : 0, bracketed ? colon - 2 : colon).c_str());
  // Port 0 stands for an end written without a port, as in ICMP packets and packets of other
  // protocols. The npos test has to come first: npos + 1 wraps to 0, and the address itself would
  // be read as the port number.
  port = colon == std::string::npos ? 0 : static_cast<unsigned int>(std::stoul(text.substr(colon + 1)));
}

// Turns the one-line text of a packet into the Packet that Decision takes. The neighbouring test
// has a function of the same name that knows neither IPv6 ends, "proto" numbers nor ICMP types. It
// sits in a named namespace and this one in an unnamed one, so both can be built in one unit;
// moving either out of its namespace would make them clash.
Packet MakePacket(const std::string& text) {
  cpStringArray words;
  words.AddSplitWords(text);
  // The braces value-initialise the packet, so a plain field that this function does not set
  // starts at zero and not at a leftover value that could make a decision vary between runs.
  Packet p{};
  std::string protocol = words[0];
  // Any word other than tcp, udp and icmp6 falls through to ICMP. That covers "icmp" itself and,
  // for a moment, words such as "proto94", whose number replaces the value in the following
  // statement. That statement must stay behind this one, or 94 would be overwritten with the ICMP
  // number.
  p.protocol = protocol == "tcp" ? kProtoTCP : protocol == "udp" ? kProtoUDP : protocol == "icmp6" ? kProtoICMPv6 : kProtoICMP;
  // "proto94 10.9.9.9 > 10.0.0.1": a packet of another IP protocol, by number.
  if (protocol.rfind("proto", 0) == 0) p.protocol = static_cast<unsigned char>(std::stoul(protocol.substr(5)));
  ReadEnd(words[1], p.source, p.sourcePort);
  ReadEnd(words[3], p.target, p.targetPort);
  // Set for every packet first, then replaced below for ICMP and ICMPv6, whose texts name a type
  // and code. A TCP or UDP packet keeps this value in both fields and not 0/0, which is a real
  // message: an echo reply in IPv4.
  p.icmpType = p.icmpCode = kICMPSplat;
  // UDP and "proto" texts end after the target, so this word may be absent; it is therefore
  // fetched with SafeGet and not by plain index like the words that have to be there.
  std::string flag = words.SafeGet(4);
  // Only "est" marks a packet of an established session. "syn" has no meaning of its own here: it
  // reads well in the tables, but that word, another one or none at all gives false.
  p.established = flag == "est";
  // Asks the number in the packet, not the word in the text, so it holds for both "icmp" and
  // "icmp6". A packet of either kind must have a fifth word: std::stoul throws when it finds no
  // digits, which fails the running test and not just one packet.
  if (IsICMPProtocol(p.protocol)) {
    // std::stoul stops at the first character that is no digit, so "128/0" gives 128 without
    // cutting the text at the slash.
    p.icmpType = static_cast<unsigned short>(std::stoul(flag));
    // Takes what follows the slash: in "128/0" the slash is at 3, the rest starts at 4 and the
    // code is 0. Without a slash find gives npos, npos + 1 wraps to 0 and the whole word is read
    // again, so "8" would mean type 8 and code 8. Write the code even when it is 0.
    p.icmpCode = static_cast<unsigned short>(std::stoul(flag.substr(flag.find('/') + 1)));
  }
  return p;
}

const char kCsvHeader[] =
    "Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,ICMP Options,Extra Options,"
    "Expiration,Notes\n";

const char kNetscreenObjects[] =
    "set address \"Untrust\" \"web\" 10.0.0.80 255.255.255.255\n"
    "set address \"Trust\" \"lan\" 192.168.1.0 255.255.255.0\n"
    "set service \"ssh\" protocol tcp src-port 0-65535 dst-port 22-22\n"
    "set service \"dns\" protocol udp src-port 0-65535 dst-port 53-53\n";

std::vector<Fixture> Fixtures() {
  // When adding an entry, decide each packet from the configuration alone, then name each line
  // that is left out in the third-last field. Pair a packet that must be denied with a close one
  // that must be permitted, as ports 53 and 54 in the first entry: "deny udp any any eq 53" stops
  // the first and "permit udp any any" behind it lets the second through. The pair catches an
  // entry that is lost as well as one read too widely.
  return {
      {"IOS: a permit that cannot be read is left out; blank lines keep the list whole",
       "ip access-list extended EDGE\n"
       " permit tcp any host 10.0.0.1 eq 22\n"
       " permit tcp any any neq 80\n"
       "\n"
       " deny udp any any eq 53\n"
       " permit udp any any\n",
       "EDGE", true, {"permit tcp any any neq 80"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.2:81 syn", kPermittedBy},
        {"tcp 10.9.9.9:1000 > 10.0.0.2:80 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.2:53", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.2:54", kPermitted}}},
      {"IOS: a deny that cannot be read refuses the list",
       "ip access-list extended EDGE\n"
       " deny tcp any any eq 23 time-range NIGHT\n"
       " permit ip any any\n",
       "EDGE", false, {"deny tcp any any eq 23 time-range NIGHT"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.2:23 syn", kDenied}}},
      {"ASA: a deny of the firewall's own address refuses the list",
       "ASA Version 9.1(1)\n"
       "access-list out extended deny tcp any interface outside eq 22\n"
       "access-list out extended permit ip any any\n",
       "out", false, {"interface outside eq 22"}, {}},
      {"JUNOS: terms that log or count accept; an accepting term left out only narrows",
       "firewall {\n"
       "    /* written by the tool */\n"
       "    replace: filter F {\n"
       "        term ssh { from { protocol tcp; destination-port 22; } then accept; }\n"
       "        term frag { from { is-fragment; } then accept; }\n"
       "        # syslog is counted and accepted\n"
       "        term logonly { from { protocol udp; destination-port 514; } then { count c; log; } }\n"
       "        term block { from { protocol udp; } then discard; }\n"
       "        term web { from { protocol tcp; destination-port 80; } then reject; }\n"
       "        term rest { then accept; }\n"
       "    }\n"
       "}\n",
       "F", true, {"Term frag left out"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.1:514", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:81 syn", kPermitted}}},
      {"JUNOS: a discarding term left out refuses the filter",
       "firewall { filter F {\n"
       "  term frag { from { is-fragment; } then discard; }\n"
       "  term odd { from { protocol tcp; } then { next-ip 10.0.0.9/32; } }\n"
       "  term rest { then accept; }\n"
       "} }\n",
       "F", false, {"term frag", "term odd"}, {}},
      {"iptables: REJECT denies, states with NEW match all, an interface rule is left out",
       "*filter\n"
       ":INPUT DROP [0:0]\n"
       "-A INPUT -p tcp -m state --state ESTABLISHED,RELATED -j ACCEPT\n"
       "-A INPUT -p tcp -m tcp --dport 22 -m state --state NEW,ESTABLISHED -j ACCEPT\n"
       "-A INPUT -i lo -j ACCEPT\n"
       "-A INPUT -p udp --dport 53 -j REJECT --reject-with icmp-port-unreachable\n"
       "-A INPUT -p udp -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", true, {"-A INPUT -i lo -j ACCEPT"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:80 est", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:54", kPermitted},
        {"icmp 10.9.9.9 > 10.0.0.1 8/0", kDenied}}},
      {"iptables: a match module without its protocol fails; a jump reads its chain in place",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       ":CHECKS - [0:0]\n"
       "-A INPUT -m tcp -j ACCEPT\n"
       "-A INPUT -s 10.0.0.0/8 -j CHECKS\n"
       "-A INPUT -p tcp --dport 22 -j DROP\n"
       "-A INPUT -p tcp --dport 23 -j DROP\n"
       "-A CHECKS -j DROP\n"
       "COMMIT\n",
       "INPUT", true, {"\"-m tcp\" needs"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kDenied},
        {"tcp 11.1.1.1:1000 > 10.0.0.1:22 syn", kDenied},
        {"tcp 11.1.1.1:1000 > 10.0.0.1:80 syn", kPermittedBy},
        {"udp 11.1.1.1:1000 > 10.0.0.1:53", kPermitted}}},
      {"iptables: one user chain per term; a RETURN takes its source out of the term; the policy ends the chain",
       "*filter\n"
       ":INPUT DROP [0:0]\n"
       ":OUTPUT ACCEPT [0:0]\n"
       "-N I_ssh\n"
       "-A INPUT -j I_ssh\n"
       "-A I_ssh -s 10.1.0.0/16 -j RETURN\n"
       "-A I_ssh -p tcp -s 10.0.0.0/8 --dport 22 -m state --state NEW,ESTABLISHED,RELATED -j ACCEPT\n"
       "-N I_dns\n"
       "-A INPUT -j I_dns\n"
       "-A I_dns -p udp --dport 53 -j DROP\n"
       "-N I_web\n"
       "-A INPUT -p tcp -j I_web\n"
       "-A I_web -d 10.0.0.80/32 -p tcp -m tcp --dport 80 -j ACCEPT\n"
       "-A I_web -j RETURN\n"
       "-A I_web -j ACCEPT\n"
       "-A INPUT -p udp -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted},
        {"tcp 10.1.2.3:1000 > 10.0.0.1:22 syn", kDenied},
        {"tcp 11.1.1.1:1000 > 10.0.0.1:22 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:54", kPermitted},
        {"tcp 10.1.2.3:1000 > 10.0.0.80:80 syn", kPermitted},
        {"tcp 10.1.2.3:1000 > 10.0.0.81:80 syn", kDenied},
        {"icmp 10.9.9.9 > 10.0.0.1 8/0", kDenied}}},
      {"iptables: a RETURN in the chain read hands its packets to the ACCEPT policy",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -s 192.168.0.0/16 -j RETURN\n"
       "-A INPUT -p tcp --dport 23 -j DROP\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"tcp 192.168.1.5:1000 > 10.0.0.1:23 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:24 syn", kPermitted}}},
      {"iptables: a user chain whose denying rule cannot be read refuses the chain that jumps to it",
       "*filter\n"
       "-P INPUT ACCEPT\n"
       "-N checks\n"
       "-A INPUT -s 10.0.0.0/8 -j checks\n"
       "-A checks -p tcp --syn -j DROP\n"
       "COMMIT\n",
       "INPUT", false, {"line 4: -A INPUT -s 10.0.0.0/8 -j checks", "line 5: -A checks -p tcp --syn -j DROP"}, {}},
      {"IOS: inside an IPv6 list icmp and its message names are ICMPv6",
       "ipv6 access-list V6\n"
       " permit icmp any any echo-request\n"
       " deny icmp any any\n"
       " permit ipv6 any any\n",
       "V6", true, {},
       {{"icmp6 2001:db8::1 > 2001:db8::2 128/0", kPermitted},
        {"icmp6 2001:db8::1 > 2001:db8::2 1/4", kDenied},
        {"tcp [2001:db8::1]:1000 > [2001:db8::2]:22 syn", kPermitted}}},
      {"ASA: inline network and service objects read as their definitions",
       "ASA Version 9.8(4)\n"
       "object network WEB\n"
       " host 10.0.0.80\n"
       "object network LAN\n"
       " subnet 192.168.1.0 255.255.255.0\n"
       "object service HTTPS\n"
       " service tcp destination eq 443\n"
       "access-list out extended permit tcp object LAN object WEB eq 80\n"
       "access-list out extended permit object HTTPS any object WEB\n"
       "access-list out extended deny ip object LAN any\n"
       "access-list out extended permit ip any any\n",
       "out", true, {},
       {{"tcp 192.168.1.5:1000 > 10.0.0.80:80 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.80:443 syn", kPermitted},
        {"tcp 192.168.1.5:1000 > 10.0.0.80:443 syn", kPermitted},
        {"tcp 192.168.1.5:1000 > 10.0.0.81:80 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.80:8443 syn", kPermitted}}},
      // A group in the protocol field gives destination ports, as the device
      // reads a member naming no side.
      {"IOS: a service group of TCP and UDP ports stands for a rule of each; groups mixing protocols or sides are left "
       "out",
       "object-group service DNS\n"
       " tcp-udp eq 53\n"
       "object-group service NTP\n"
       " udp eq 123\n"
       "object-group service FTPDATA\n"
       " tcp source eq 20\n"
       "object-group service MIXED\n"
       " udp eq 161\n"
       " tcp eq 22\n"
       "object-group service SIDES\n"
       " tcp source eq 20\n"
       " tcp eq 21\n"
       "ip access-list extended EDGE\n"
       " deny object-group DNS any host 10.0.0.9\n"
       " permit object-group DNS any host 10.0.0.7 established\n"
       " permit object-group DNS any any\n"
       " permit object-group NTP any any\n"
       " permit object-group FTPDATA any any\n"
       " permit object-group MIXED any any\n"
       " permit object-group SIDES any any\n",
       "EDGE", true,
       {"Service group MIXED holds both TCP and UDP members", "Service group SIDES holds both source and destination",
        "permit object-group DNS any host 10.0.0.7 established"},
       {{"udp 10.9.9.9:1000 > 10.0.0.9:53", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.9:53 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:53 syn", kPermitted},
        {"udp 10.9.9.9:53 > 10.0.0.1:1000", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:123", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:123 syn", kDenied},
        {"tcp 10.9.9.9:20 > 10.0.0.1:1000 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:20 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermittedBy},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:21 syn", kPermittedBy},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:161 syn", kDenied}}},
      {"ASA: service-object members give destination ports unless they say source; one that cannot be read is named",
       "ASA Version 9.8(4)\n"
       "object-group service WEB\n"
       " service-object tcp destination eq 80\n"
       " service-object tcp eq 443\n"
       "object-group service SYSLOG\n"
       " service-object udp source eq 514\n"
       "object-group service SIP\n"
       " service-object tcp-udp destination eq 5060\n"
       "object-group service PING\n"
       " service-object tcp destination eq 7\n"
       " service-object icmp echo\n"
       "access-list out extended deny object-group SIP any host 10.0.0.9\n"
       "access-list out extended permit object-group WEB any any\n"
       "access-list out extended permit object-group SYSLOG any any\n"
       "access-list out extended permit object-group SIP any any\n"
       "access-list out extended permit object-group PING any any\n",
       "out", true, {"Error parsing service:  service-object icmp echo"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", kPermitted},
        {"tcp 10.9.9.9:80 > 10.0.0.1:1000 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:443 syn", kPermitted},
        {"udp 10.9.9.9:514 > 10.0.0.1:1000", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.1:514", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.9:5060", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.9:5060 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:5060", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:7 syn", kPermitted},
        {"icmp 10.9.9.9 > 10.0.0.1 8/0", kPermittedBy}}},
      {"ASA: a deny naming a group with a member that cannot be read refuses the list",
       "ASA Version 9.8(4)\n"
       "object-group service PING\n"
       " service-object tcp destination eq 7\n"
       " service-object icmp echo\n"
       "access-list out extended deny object-group PING any any\n"
       "access-list out extended permit ip any any\n",
       "out", false, {"Error parsing service:  service-object icmp echo", "line 5: access-list out extended deny"}, {}},
      {"ASA: a group member may name an object",
       "ASA Version 9.8(4)\n"
       "object network DNS1\n"
       " host 10.0.0.53\n"
       "object-group network RESOLVERS\n"
       " network-object object DNS1\n"
       " network-object host 10.0.0.54\n"
       "object-group service DNS udp\n"
       " port-object eq 53\n"
       "access-list out extended deny udp any object-group RESOLVERS object-group DNS\n"
       "access-list out extended permit ip any any\n",
       "out", true, {},
       {{"udp 10.9.9.9:1000 > 10.0.0.53:53", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.54:53", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.55:53", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.53:53 syn", kPermitted}}},
      {"ASA: a deny naming a group with a member that cannot be read refuses the list",
       "ASA Version 9.8(4)\n"
       "object-group network BAD\n"
       " network-object host 10.0.0.1\n"
       " network-object object MISSING\n"
       "access-list out extended deny ip any object-group BAD\n"
       "access-list out extended permit ip any any\n",
       "out", false, {"Error parsing network:  network-object object MISSING", "line 5: access-list out extended deny"},
       {}},
      {"ASA: a deny naming an object that cannot be read refuses the list",
       "ASA Version 9.8(4)\n"
       "object network WEBS\n"
       " fqdn www.example.com\n"
       "access-list out extended deny tcp any object WEBS eq 80\n"
       "access-list out extended permit ip any any\n",
       "out", false, {"Network object cannot be converted: WEBS", "line 4: access-list out extended deny"}, {}},
      {"Netscreen: nat, tunnel and disabled policies are named and left out",
       std::string(kNetscreenObjects) +
           "set policy id 1 from \"Trust\" to \"Untrust\" \"lan\" \"web\" \"ssh\" permit\n"
           "set policy id 2 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"dns\" nat src permit\n"
           "set policy id 3 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ANY\" deny\n"
           "set policy id 4 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" permit\n"
           "set policy id 4 disable\n",
       "\"Trust\" to \"Untrust\"", true,
       {"nat src permit", "Disabled policy"},
       {{"tcp 192.168.1.5:1000 > 10.0.0.80:22 syn", kPermitted},
        {"udp 192.168.1.5:1000 > 8.8.8.8:53", kPermittedBy},
        {"tcp 192.168.1.5:1000 > 10.0.0.80:80 syn", kDenied},
        {"tcp 192.168.1.5:1000 > 10.0.0.99:80 syn", kDenied}}},
      {"Netscreen: a deny naming an unknown address refuses the list",
       std::string(kNetscreenObjects) +
           "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"db\" \"ANY\" deny\n"
           "set policy id 2 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" permit\n",
       "\"Trust\" to \"Untrust\"", false, {"Invalid or missing destination address", "\"db\""}, {}},
      {"Netscreen: a service stands for each of its members; an ICMP service for its message",
       std::string(kNetscreenObjects) +
           "set service \"web2\" protocol tcp src-port 0-65535 dst-port 80-80\n"
           "set service \"web2\" + tcp src-port 0-65535 dst-port 443-443\n"
           "set service \"echo\" protocol icmp type 8 code 0\n"
           "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"web2\" deny\n"
           "set policy id 2 from \"Trust\" to \"Untrust\" \"lan\" \"Any\" \"echo\" permit\n"
           "set policy id 3 from \"Trust\" to \"Untrust\" \"lan\" \"Any\" \"web2\" permit\n",
       "\"Trust\" to \"Untrust\"", true, {},
       {{"tcp 192.168.1.5:1000 > 10.0.0.80:80 syn", kDenied},
        {"tcp 192.168.1.5:1000 > 10.0.0.80:443 syn", kDenied},
        {"tcp 192.168.1.5:1000 > 10.0.0.81:443 syn", kPermitted},
        {"tcp 192.168.1.5:1000 > 10.0.0.81:80 syn", kPermitted},
        {"tcp 192.168.1.5:1000 > 10.0.0.81:22 syn", kDenied},
        {"icmp 192.168.1.5 > 10.0.0.81 8/0", kPermitted},
        {"icmp 192.168.1.5 > 10.0.0.81 0/0", kDenied}}},
      {"Netscreen: a service with a member that cannot be read refuses a deny",
       std::string(kNetscreenObjects) +
           "set service \"mail\" protocol tcp src-port 0-65535 dst-port 25-25\n"
           "set service \"mail\" + tcp src-port 0-65535\n"
           "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"mail\" deny\n"
           "set policy id 2 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" permit\n",
       "\"Trust\" to \"Untrust\"", false, {"Expecting \"dst-port\""}, {}},
      {"Netscreen: a policy of negated addresses is left out, or refuses the list when it denies",
       std::string(kNetscreenObjects) +
           "set policy id 1 from \"Trust\" to \"Untrust\" \"lan\" \"Any\" \"ANY\" permit\n"
           "set policy id 1\n"
           "set src-address negate\n"
           "exit\n"
           "set policy id 2 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ssh\" permit\n",
       "\"Trust\" to \"Untrust\"", true, {"Negated addresses cannot be converted"},
       {{"tcp 192.168.1.5:1000 > 10.0.0.81:80 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.81:80 syn", kPermittedBy},
        {"tcp 192.168.1.5:1000 > 10.0.0.80:22 syn", kPermitted}}},
      {"Netscreen: a denying policy of negated addresses refuses the list",
       std::string(kNetscreenObjects) +
           "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ANY\" deny\n"
           "set policy id 1\n"
           "set dst-address negate\n"
           "exit\n"
           "set policy id 2 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" permit\n",
       "\"Trust\" to \"Untrust\"", false, {"Negated addresses cannot be converted"}, {}},
      {"Netscreen: a policy put at the top or before another stands there",
       std::string(kNetscreenObjects) +
           "set policy id 1 from \"Trust\" to \"Untrust\" \"lan\" \"Any\" \"ANY\" permit\n"
           "set policy id 2 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" permit\n"
           "set policy id 3 top from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ANY\" deny\n"
           "set policy id 4 before 2 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"dns\" deny\n",
       "\"Trust\" to \"Untrust\"", true, {},
       {{"tcp 192.168.1.5:1000 > 10.0.0.80:80 syn", kDenied},
        {"tcp 192.168.1.5:1000 > 10.0.0.81:80 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.81:22 syn", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.81:53", kDenied},
        {"udp 192.168.1.5:1000 > 10.0.0.81:53", kPermitted}}},
      {"Netscreen: a policy enabled again holds; one unset does not",
       std::string(kNetscreenObjects) +
           "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ANY\" deny\n"
           "set policy id 1 disable\n"
           "unset policy id 1 disable\n"
           "set policy id 2 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ssh\" permit\n"
           "unset policy id 2\n"
           "set policy id 3 from \"Trust\" to \"Untrust\" \"lan\" \"Any\" \"ANY\" permit\n",
       "\"Trust\" to \"Untrust\"", true, {},
       {{"tcp 192.168.1.5:1000 > 10.0.0.80:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.81:22 syn", kDenied},
        {"tcp 192.168.1.5:1000 > 10.0.0.81:22 syn", kPermitted}}},
      {"Netscreen: a policy put before one this list does not hold is named, and refuses the list when it denies",
       std::string(kNetscreenObjects) +
           "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" permit\n"
           "set policy id 2 before 9 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ANY\" deny\n",
       "\"Trust\" to \"Untrust\"", false, {"Policy placed before policy 9"}, {}},
      {"CSV: ports on a protocol without ports are refused",
       std::string(kCsvHeader) + "Permit,ip,any,,10.0.0.1,22,,,,\nDeny,ip,any,,any,,,,,\n", "", false,
       {"line 1: Ports given for a protocol without ports"}, {}},
      {"CSV: a deny row that cannot be read refuses the list",
       std::string(kCsvHeader) + "Deny,tcp,10.0.0.300,,any,22,,,,\nPermit,ip,any,,any,,,,,\n", "", false,
       {"line 1: Deny,tcp,10.0.0.300"}, {}},
      {"XML: a permit that cannot be read is left out",
       "<access-control-list><ruleList><comment>X</comment>"
       "<entry><rule>permit</rule><protocol>ip</protocol><destination>10.0.0.1</destination>"
       "<destinationPort>22</destinationPort></entry>"
       "<entry><rule>deny</rule><protocol>tcp</protocol><destinationPort>23</destinationPort></entry>"
       "<entry><rule>permit</rule><protocol>tcp</protocol></entry>"
       "</ruleList></access-control-list>",
       "X", true, {"Ports given for a protocol without ports: ip"},
       {{"udp 10.9.9.9:1000 > 10.0.0.1:22", kPermittedBy},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:24 syn", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.2:53", kDenied}}},
      {"XML: a deny that cannot be read refuses the list",
       "<access-control-list><ruleList><comment>X</comment>"
       "<entry><rule>deny</rule><protocol>ip</protocol><destinationPort>22</destinationPort></entry>"
       "<entry><rule>permit</rule></entry>"
       "</ruleList></access-control-list>",
       "X", false, {"entry 1 of list X"}, {}},
  };
}

// Runs each fixture through the same steps: scan, import, compare the result and the messages,
// then decide the packets. It returns void because ASSERT_TRUE leaves the function with a plain
// return. The EXPECT checks go on after a failure, so one run reports all wrong packets of a
// fixture and then moves to the next.
void CheckFixtures(const std::vector<Fixture>& fixtures) {
  for (const Fixture& f : fixtures) {
    // Lives until the end of the loop body, so each failure in this round carries the fixture's
    // name. Without it a failed check would show only a packet text, and many fixtures use the
    // same ones.
    SCOPED_TRACE(f.name);
    // The buffer, the importer, the list and the messages are all created inside the loop.
    // Objects, groups or messages of one configuration thus cannot reach the next, which matters
    // because fixtures reuse names such as DNS, BAD, EDGE and F with different contents.
    cpBuffer text;
    text = f.text;
    // Scan has to come before ImportList on the same importer, and both get the same text. The
    // family is not passed in anywhere; the fixture gives only its text and the name of the list.
    ACLImport importer;
    // A failed scan leaves the whole function, not just this round, so the fixtures behind it in
    // the table are not checked in that run. The trace names the one that stopped it.
    ASSERT_TRUE(importer.Scan(text));
    ACLList list;
    std::string messages;
    // The list and the messages are filled by this call and read by all the checks below. A false
    // result means that the list was refused as a whole, so what the list then holds is not looked
    // at.
    bool imported = importer.ImportList(list, messages, text, f.list, true, false, nullptr);
    // An EXPECT and not an ASSERT, so that the messages are still searched after a wrong result.
    // They are printed with the failure because they say which line the reader could not take.
    EXPECT_EQ(f.imported, imported) << messages;
    // The search is exact, blanks included: "Error parsing service:  service-object icmp echo" has
    // two blanks after the colon. It runs for refused lists too, so a refusal must give its
    // reason. Further messages beside the expected ones are allowed here; only a fixture that
    // expects none is held to silence.
    for (const std::string& line : f.leftOut) EXPECT_NE(std::string::npos, messages.find(line)) << line << "\n" << messages;
    // Reading a list without loss must be silent, or a real warning would drown among others. A
    // refused list is left out of this check, since its messages are the explanation of the
    // refusal.
    if (f.leftOut.empty() && imported) {
      EXPECT_EQ("", messages);
    }
    // Nothing to decide for a refused list. The IOS fixture with "time-range NIGHT" does list a
    // packet to port 23 as kDenied, but it is used only if the list is imported after all; then it
    // would show whether the deny was lost.
    if (!imported) continue;
    // The packets do not depend on each other: each is built and decided afresh against the same
    // list, so their order in the table is free.
    for (const PacketCase& c : f.packets) {
      // Decides by walking the imported list itself, not the configuration, so reading and order
      // of the rules are tested together. The result is kept as an int and compared only with
      // ACLPermit.
      int decision = list_decision::Decision(list, MakePacket(c.packet));
      // Two separate tests and no final else: for kPermittedBy neither applies and the decision is
      // not judged.
      if (c.expected == kDenied) {
        // Compares against ACLPermit and not for a deny, because both an explicit deny and a list
        // that ends without a match keep the packet out. This is the property that the tests are
        // named for.
        EXPECT_NE(ACLPermit, decision) << c.packet;
      }
      // Guards against an import that is strict by accident. A fixture with kDenied packets alone
      // would pass with an empty list, unless Decision permitted by default.
      if (c.expected == kPermitted) {
        EXPECT_EQ(ACLPermit, decision) << c.packet;
      }
    }
  }
}

// The table is a temporary that lives until the call has returned, so the reference taken by
// CheckFixtures stays valid. This test holds cases of every family, CSV and XML included; the
// three tests further down go deeper into one family each and have a test of their own, so a scan
// that fails in one table does not stop the others.
TEST(ImportNeverWidens, EveryFamilyReader) { CheckFixtures(Fixtures()); }

// ---- Each family's forms as its device decides them ----

const char kJunosGroupNotApplied[] =
    "groups { G { firewall { family inet { filter F { term ACL1 { then accept; } } } } } }\n"
    "firewall { family inet { filter F {\n"
    "  term local-block { from { source-address 192.0.2.0/24; } then discard; }\n"
    "} } }\n";

// Cases for how a router puts a filter together from groups, inactive terms and set commands
// before any packet is matched. The two routing engine groups show the rule for refusing: when re0
// and re1 define F alike, their term is read behind the filter's own, giving port 22 permitted and
// 23 denied. When only re0 defines it, the result depends on the engine, no single list is right
// for both, and the filter is refused.
std::vector<Fixture> JunosFixtures() {
  const std::string groupApplied = std::string("apply-groups G;\n") + kJunosGroupNotApplied;
  return {
      {"a filter in a group that is not applied is not in effect", kJunosGroupNotApplied, "F", true, {},
       {{"tcp 192.0.2.5:1000 > 10.0.0.1:22 syn", kDenied}, {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied}}},
      {"an applied group's terms follow the filter's own", groupApplied, "F", true, {},
       {{"tcp 192.0.2.5:1000 > 10.0.0.1:22 syn", kDenied}, {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted}}},
      {"apply-groups-except inside the filter takes the group away",
       "apply-groups G;\n"
       "groups { G { firewall { family inet { filter F { term open { then accept; } } } } } }\n"
       "firewall { family inet { filter F {\n"
       "  apply-groups-except G;\n"
       "  term web { from { protocol tcp; destination-port 80; } then accept; }\n"
       "} } }\n",
       "F", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", kPermitted}, {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied}}},
      {"a wildcard filter of a group applied under the family ends every filter",
       "groups { G { firewall { family inet { filter <*> { term last { then accept; } } } } } }\n"
       "firewall { family inet { apply-groups G; filter F {\n"
       "  term noudp { from { protocol udp; } then discard; }\n"
       "} } }\n",
       "F", true, {},
       {{"udp 10.9.9.9:1000 > 10.0.0.1:53", kDenied}, {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted}}},
      {"a filter only a group that is not applied defines is refused, saying so",
       "groups { G { firewall { family inet { filter F { term ACL1 { then accept; } } } } } }\n", "F", false,
       {"group G defines it but is not applied there"}, {}},
      {"a group term merging into the filter's own term is refused",
       "apply-groups G;\n"
       "groups { G { firewall { family inet { filter F { term t { from { protocol udp; } } } } } } }\n"
       "firewall { family inet { filter F { term t { then discard; } term rest { then accept; } } } }\n",
       "F", false, {"term t of group G"}, {}},
      {"a term with groups applied to it alone is refused",
       "groups { G { firewall { family inet { filter <*> { term <*> { from { source-address 10.0.0.0/8; } } } } } } }\n"
       "firewall { family inet { filter F {\n"
       "  term open { apply-groups G; then accept; }\n"
       "} } }\n",
       "F", false, {"Term open left out: groups are applied to it"}, {}},
      {"ICMP names under family inet6 are ICMPv6 names",
       "firewall { family inet6 { filter V6 {\n"
       "  term ping { from { next-header icmp6; icmp-type echo-request; } then discard; }\n"
       "  term port { from { icmp-type destination-unreachable; icmp-code port-unreachable; } then discard; }\n"
       "  term rest { then accept; }\n"
       "} } }\n",
       "V6", true, {},
       {{"icmp6 2001:db8::1 > 2001:db8::2 128/0", kDenied},
        {"icmp6 2001:db8::1 > 2001:db8::2 8/0", kPermitted},
        {"icmp6 2001:db8::1 > 2001:db8::2 1/4", kDenied},
        {"icmp6 2001:db8::1 > 2001:db8::2 1/3", kPermitted},
        {"tcp [2001:db8::1]:1000 > [2001:db8::2]:22 syn", kPermitted}}},
      {"an address list matches by its longest prefix",
       "firewall { family inet { filter F {\n"
       "  term block { from { source-address { 10.0.0.0/8; 10.1.0.0/16 except; 10.1.1.0/24; } } then discard; }\n"
       "  term rest { then accept; }\n"
       "} } }\n",
       "F", true, {},
       {{"tcp 10.1.1.5:1000 > 10.0.0.1:22 syn", kDenied},
        {"tcp 10.1.2.5:1000 > 10.0.0.1:22 syn", kPermitted},
        {"tcp 10.2.0.1:1000 > 10.0.0.1:22 syn", kDenied},
        {"tcp 11.0.0.1:1000 > 10.0.0.1:22 syn", kPermitted}}},
      {"an address list of exceptions alone matches no address",
       "firewall { family inet { filter F {\n"
       "  term open { from { source-address { 10.1.0.0/16 except; } } then accept; }\n"
       "} } }\n",
       "F", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied}, {"tcp 10.1.1.1:1000 > 10.0.0.1:22 syn", kDenied}}},
      {"port names are the router's own",
       "firewall { family inet { filter F {\n"
       "  term k { from { protocol udp; destination-port [ kpasswd radius ]; } then discard; }\n"
       "  term rest { then accept; }\n"
       "} } }\n",
       "F", true, {},
       {{"udp 10.9.9.9:1000 > 10.0.0.1:761", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:464", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.1:1812", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:1645", kPermitted}}},
      {"a configuration in set form reads as the hierarchy it builds",
       "set system host-name r1\n"
       "set groups G firewall family inet filter F term last then accept\n"
       "set apply-groups G\n"
       "set firewall family inet filter F term block from source-address 10.0.0.0/8\n"
       "set firewall family inet filter F term block from source-address 10.1.0.0/16 except\n"
       "set firewall family inet filter F term block from protocol tcp\n"
       "set firewall family inet filter F term block from protocol udp\n"
       "set firewall family inet filter F term block from destination-port 22\n"
       "set firewall family inet filter F term block then count c\n"
       "set firewall family inet filter F term block then discard\n"
       "set firewall family inet filter F term old then discard\n"
       "deactivate firewall family inet filter F term old\n",
       "F", true, {"Term old left out: it is inactive"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:22", kDenied},
        {"tcp 10.1.1.1:1000 > 10.0.0.1:22 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", kPermitted},
        {"udp 11.0.0.1:1000 > 10.0.0.1:22", kPermitted}}},
      {"groups per routing engine that define the filter alike give it",
       "apply-groups [ re0 re1 ];\n"
       "groups {\n"
       "  re0 { system { host-name a; } firewall { family inet { filter F { term ssh {\n"
       "    from { protocol tcp; destination-port 22; } then accept; } } } } }\n"
       "  re1 { system { host-name b; } firewall { family inet { filter F { term ssh {\n"
       "    from { protocol tcp; destination-port 22; } then accept; } } } } }\n"
       "}\n"
       "firewall { family inet { filter F { term telnet { from { protocol tcp; destination-port 23; } then discard; } } } }\n",
       "F", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted}, {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:24 syn", kDenied}}},
      {"groups per routing engine that do not define the filter leave it as it stands",
       "apply-groups [ re0 re1 ];\n"
       "groups { re0 { system { host-name a; } } re1 { system { host-name b; } } }\n"
       "firewall { family inet { filter F { term ssh { from { protocol tcp; destination-port 22; } then accept; } } } }\n",
       "F", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted}, {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", kDenied}}},
      {"a filter that differs between routing engines is refused",
       "apply-groups [ re0 re1 ];\n"
       "groups { re0 { firewall { family inet { filter F { term open { then accept; } } } } } }\n"
       "firewall { family inet { filter F { term telnet { from { protocol tcp; destination-port 23; } then discard; } } } }\n",
       "F", false, {"Filter F differs between routing engines or cluster nodes"}, {}},
      {"a filter that differs between cluster nodes is refused",
       "apply-groups \"${node}\";\n"
       "groups {\n"
       "  node0 { firewall { family inet { filter F { term open { then accept; } } } } }\n"
       "  node1 { firewall { family inet { filter F { term shut { then discard; } } } } }\n"
       "}\n",
       "F", false, {"Filter F differs between routing engines or cluster nodes"}, {}},
      {"set form: an inserted term stands where insert puts it",
       "set system host-name r1\n"
       "set firewall family inet filter F term a from source-address 10.0.0.0/8\n"
       "set firewall family inet filter F term a then accept\n"
       "set firewall family inet filter F term b from protocol tcp\n"
       "set firewall family inet filter F term b then discard\n"
       "set firewall family inet filter F term rest then accept\n"
       "insert firewall family inet filter F term b before term a\n",
       "F", true, {},
       {{"tcp 10.1.1.1:1000 > 10.0.0.1:22 syn", kDenied},
        {"udp 10.1.1.1:1000 > 10.0.0.1:53", kPermitted},
        {"tcp 11.1.1.1:1000 > 10.0.0.1:22 syn", kDenied}}},
      {"set form: a statement activated again holds, one deleted does not",
       "set system host-name r1\n"
       "set firewall family inet filter F term old from protocol tcp\n"
       "set firewall family inet filter F term old from destination-port 22\n"
       "set firewall family inet filter F term old then discard\n"
       "deactivate firewall family inet filter F term old\n"
       "activate firewall family inet filter F term old\n"
       "set firewall family inet filter F term open from protocol udp\n"
       "set firewall family inet filter F term open then accept\n"
       "delete firewall family inet filter F term open\n"
       "set firewall family inet filter F term noudp from protocol udp\n"
       "set firewall family inet filter F term noudp then discard\n"
       "set firewall family inet filter F term blk from protocol icmp\n"
       "set firewall family inet filter F term blk from source-address 10.0.0.0/8\n"
       "set firewall family inet filter F term blk then discard\n"
       "delete firewall family inet filter F term blk from source-address\n"
       "set firewall family inet filter F term rest then accept\n",
       "F", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kDenied},
        {"icmp 11.9.9.9 > 10.0.0.1 8/0", kDenied},
        {"icmp 10.9.9.9 > 10.0.0.1 8/0", kDenied}}},
      {"set form: a later accept, discard or reject takes the place of the earlier",
       "set system host-name r1\n"
       "set firewall family inet filter F term a from protocol tcp\n"
       "set firewall family inet filter F term a then accept\n"
       "set firewall family inet filter F term a then count c\n"
       "set firewall family inet filter F term a then discard\n"
       "set firewall family inet filter F term b from protocol udp\n"
       "set firewall family inet filter F term b then discard\n"
       "set firewall family inet filter F term b then next term\n"
       "set firewall family inet filter F term rest then accept\n",
       "F", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kPermitted},
        {"icmp 10.9.9.9 > 10.0.0.1 8/0", kPermitted}}},
      {"a port name the router does not define refuses a discarding term",
       "firewall { family inet { filter F {\n"
       "  term k { from { protocol tcp; destination-port sqlnet; } then discard; }\n"
       "  term rest { then accept; }\n"
       "} } }\n",
       "F", false, {"destination-port sqlnet"}, {}},
  };
}

TEST(ImportNeverWidens, JunosAsTheRouterReadsIt) { CheckFixtures(JunosFixtures()); }

// Aruba switches quote list names; the standard list's entries are written
// out of order.
const char kArubaQuoted[] =
    "ip access-list extended \"E\"\n"
    "   20 permit ip 0.0.0.0 255.255.255.255 0.0.0.0 255.255.255.255\n"
    "   10 deny ip 192.0.2.1 0.0.0.0 0.0.0.0 255.255.255.255\n"
    "   exit\n"
    "ip access-list standard \"S\"\n"
    "   20 permit any\n"
    "   10 deny 192.0.2.0 0.0.0.255\n"
    "   exit\n";

std::vector<Fixture> CiscoFixtures() {
  return {
      {"IOS: a range member of a network group stands for every address in it",
       "object-group network BLOCKED\n"
       " range 10.0.0.1 10.0.0.10\n"
       " host 10.4.4.4\n"
       "ip access-list extended EDGE\n"
       " deny ip object-group BLOCKED any\n"
       " permit ip any any\n",
       "EDGE", true, {},
       {{"tcp 10.0.0.1:1000 > 10.9.0.1:22 syn", kDenied},
        {"tcp 10.0.0.5:1000 > 10.9.0.1:22 syn", kDenied},
        {"tcp 10.0.0.10:1000 > 10.9.0.1:22 syn", kDenied},
        {"tcp 10.4.4.4:1000 > 10.9.0.1:22 syn", kDenied},
        {"tcp 10.0.0.11:1000 > 10.9.0.1:22 syn", kPermitted},
        {"tcp 10.0.0.0:1000 > 10.9.0.1:22 syn", kPermitted}}},
      {"IOS: a deny naming a group with a member that cannot be read refuses the list",
       "object-group network BAD\n"
       " range 10.0.0.9 10.0.0.1\n"
       " host 10.4.4.4\n"
       "ip access-list extended EDGE\n"
       " deny ip object-group BAD any\n"
       " permit ip any any\n",
       "EDGE", false, {"range 10.0.0.9 10.0.0.1"}, {}},
      {"IOS: a permit naming a group with a member that cannot be read is narrowed, with a message",
       "object-group network BAD\n"
       " range 10.0.0.9 10.0.0.1\n"
       " host 10.4.4.4\n"
       "ip access-list extended EDGE\n"
       " permit ip object-group BAD any\n",
       "EDGE", true, {"range 10.0.0.9 10.0.0.1"},
       {{"tcp 10.4.4.4:1000 > 10.9.0.1:22 syn", kPermitted}, {"tcp 10.4.4.5:1000 > 10.9.0.1:22 syn", kDenied}}},
      {"IOS: a bare number in a service group is an IP protocol, not a port",
       "object-group service SVC\n"
       " tcp eq 22\n"
       " 112\n"
       "ip access-list extended EDGE\n"
       " permit object-group SVC any any\n"
       " deny ip any any\n",
       "EDGE", true, {"112"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted}, {"tcp 10.9.9.9:1000 > 10.0.0.1:112 syn", kDenied}}},
      {"IOS: entries are ordered by their sequence numbers",
       "ip access-list extended EDGE\n"
       " remark open last\n"
       " 20 permit ip any any\n"
       " 10 deny ip host 192.0.2.1 any\n"
       " deny udp any any\n",
       "EDGE", true, {},
       {{"tcp 192.0.2.1:1000 > 10.9.0.1:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:22 syn", kPermitted},
        {"udp 10.9.9.9:1000 > 10.9.0.1:53", kPermitted}}},
      {"IOS: a sequence number written twice keeps the first entry",
       "ip access-list extended EDGE\n"
       " 10 deny tcp any any eq 22\n"
       " 10 permit tcp any any eq 22\n"
       " 20 permit ip any any\n",
       "EDGE", true, {"Sequence number used before"},
       {{"tcp 10.9.9.9:1000 > 10.9.0.1:22 syn", kDenied}, {"tcp 10.9.9.9:1000 > 10.9.0.1:23 syn", kPermitted}}},
      {"IOS: a list header without its type word names an extended list",
       "ip access-list BLAH\n"
       " deny ip host 192.0.2.1 any\n"
       " permit tcp any any eq 22\n"
       "!\n"
       "access-list 101 permit ip any any\n",
       "BLAH", true, {},
       {{"tcp 192.0.2.1:1000 > 10.9.0.1:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:22 syn", kPermitted},
        {"udp 10.9.9.9:1000 > 10.9.0.1:53", kDenied}}},
      {"IOS: a port name IOS does not define refuses a deny",
       "ip access-list extended EDGE\n"
       " deny tcp any any eq kerberos\n"
       " permit ip any any\n",
       "EDGE", false, {"kerberos is no port name"}, {}},
      {"Force10: seq numbers order the entries",
       "ip access-list extended E\n"
       " seq 10 deny tcp any any eq 22\n"
       " seq 5 permit tcp any host 10.0.0.1 eq 22\n"
       " seq 20 permit ip any any\n",
       "E", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.2:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.2:23 syn", kPermitted}}},
      {"IOS: an IPv4 entry with its number behind is refused, never read in written order",
       "ip access-list extended E\n"
       " permit ip any any sequence 20\n"
       " deny ip host 192.0.2.1 any sequence 10\n",
       "E", false, {"Cannot convert option: sequence"}, {}},
      {"NX-OS: option lines and numbered remarks take no entry's number",
       "ip access-list E\n"
       "  statistics per-entry\n"
       "  20 permit ip any any\n"
       "  15 remark the blocked host\n"
       "  10 deny ip 192.0.2.1/32 any\n",
       "E", true, {"Parsing statistics"},
       {{"tcp 192.0.2.1:1000 > 10.0.0.2:22 syn", kDenied}, {"tcp 192.0.2.2:1000 > 10.0.0.2:22 syn", kPermitted}}},
      {"IOS: a numbered entry of a named block goes before the unnumbered lines' entries",
       "access-list 101 permit ip any any\n"
       "ip access-list extended 101\n"
       " 5 deny ip host 192.0.2.1 any\n",
       "101", true, {},
       {{"tcp 192.0.2.1:1000 > 10.0.0.2:22 syn", kDenied}, {"tcp 192.0.2.2:1000 > 10.0.0.2:22 syn", kPermitted}}},
      {"Aruba: a quoted extended list name heads its numbered entries", kArubaQuoted, "E", true, {},
       {{"tcp 192.0.2.1:1000 > 10.0.0.2:22 syn", kDenied}, {"tcp 192.0.2.2:1000 > 10.0.0.2:22 syn", kPermitted}}},
      {"Aruba: a quoted standard list name heads its numbered entries", kArubaQuoted, "S", true, {},
       {{"tcp 192.0.2.1:1000 > 10.0.0.2:22 syn", kDenied}, {"tcp 192.0.3.1:1000 > 10.0.0.2:22 syn", kPermitted}}},
      {"IOS: a list opened again takes entries in their numbers' places",
       "ip access-list extended E\n"
       " 20 permit ip any any\n"
       "!\n"
       "interface Vlan1\n"
       "!\n"
       "ip access-list extended E\n"
       " 10 deny ip host 192.0.2.1 any\n",
       "E", true, {},
       {{"tcp 192.0.2.1:1000 > 10.0.0.2:22 syn", kDenied}, {"tcp 192.0.2.2:1000 > 10.0.0.2:22 syn", kPermitted}}},
      {"IOS: in an IPv6 list sequence numbers, in front or behind, order the entries",
       "ipv6 access-list V6\n"
       " sequence 20 permit ipv6 any any\n"
       " sequence 10 deny tcp any any eq 22\n"
       " deny udp any any eq 53 sequence 15\n",
       "V6", true, {},
       {{"tcp [2001:db8::1]:1000 > [2001:db8::2]:22 syn", kDenied},
        {"udp [2001:db8::1]:1000 > [2001:db8::2]:53", kDenied},
        {"tcp [2001:db8::1]:1000 > [2001:db8::2]:23 syn", kPermitted}}},
      {"SFTOS: every stands for any address in a standard list",
       "access-list 1 deny 10.0.0.0 0.255.255.255\n"
       "access-list 1 permit every\n",
       "1", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied}, {"tcp 11.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted}}},
      {"IOS: a named standard list matches sources",
       "ip access-list standard S\n"
       " deny 10.0.0.1\n"
       " deny 10.1.0.0 0.0.255.255\n"
       " permit any\n",
       "S", true, {},
       {{"tcp 10.0.0.1:1000 > 10.0.0.2:22 syn", kDenied},
        {"tcp 10.1.2.3:1000 > 10.0.0.2:22 syn", kDenied},
        {"tcp 10.0.0.2:1000 > 10.0.0.1:22 syn", kPermitted}}},
      {"IOS: port names and ranges by IOS's names",
       "ip access-list extended E\n"
       " deny tcp any any range ftp-data ftp\n"
       " deny tcp any any eq www\n"
       " deny udp any any eq tftp\n"
       " permit ip any any\n",
       "E", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:20 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:21 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:69", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted}}},
      {"ASA: port names are the firewall's own",
       "ASA Version 9.8(4)\n"
       "access-list out extended deny tcp any any eq kerberos\n"
       "access-list out extended deny udp any any eq radius\n"
       "access-list out extended deny tcp any any eq sqlnet\n"
       "access-list out extended deny tcp any any eq h323\n"
       "access-list out extended permit ip any any\n",
       "out", true, {},
       {{"tcp 10.9.9.9:1000 > 10.9.0.1:750 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:88 syn", kPermitted},
        {"udp 10.9.9.9:1000 > 10.9.0.1:1645", kDenied},
        {"udp 10.9.9.9:1000 > 10.9.0.1:1812", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:1521 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:1720 syn", kDenied}}},
      {"ASA and IOS: group members name ports by their own family's names",
       "ASA Version 9.8(4)\n"
       "object-group service KRB tcp\n"
       " port-object eq kerberos\n"
       "object-group service ORACLE\n"
       " service-object tcp destination eq sqlnet\n"
       "object-group service NOSUCH tcp\n"
       " port-object eq kpasswd\n"
       "access-list out extended deny tcp any any object-group KRB\n"
       "access-list out extended deny object-group ORACLE any any\n"
       "access-list out extended permit tcp any any object-group NOSUCH\n"
       "access-list out extended permit ip any any\n",
       "out", true, {"port-object eq kpasswd"},
       {{"tcp 10.9.9.9:1000 > 10.9.0.1:750 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:88 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:1521 syn", kDenied}}},
      {"ASA: a range object stands for every address in it, alone or in a group",
       "ASA Version 9.8(4)\n"
       "object network POOL\n"
       " range 10.0.0.1 10.0.0.10\n"
       "object-group network POOLS\n"
       " network-object object POOL\n"
       " network-object host 10.4.4.4\n"
       "access-list out extended deny tcp object POOL any eq 22\n"
       "access-list out extended deny udp object-group POOLS any eq 53\n"
       "access-list out extended permit ip any any\n",
       "out", true, {},
       {{"tcp 10.0.0.5:1000 > 10.9.0.1:22 syn", kDenied},
        {"tcp 10.0.0.10:1000 > 10.9.0.1:22 syn", kDenied},
        {"tcp 10.0.0.11:1000 > 10.9.0.1:22 syn", kPermitted},
        {"udp 10.0.0.1:1000 > 10.9.0.1:53", kDenied},
        {"udp 10.4.4.4:1000 > 10.9.0.1:53", kDenied},
        {"udp 10.0.0.12:1000 > 10.9.0.1:53", kPermitted}}},
      {"ASA: protocol and ICMP type groups stand for an entry of each member",
       "ASA Version 9.8(4)\n"
       "object-group protocol TCPUDP\n"
       " protocol-object tcp\n"
       " protocol-object udp\n"
       "object-group icmp-type PINGS\n"
       " icmp-object echo\n"
       " icmp-object 13\n"
       "object-group protocol ODD\n"
       " protocol-object tcp\n"
       " network-object host 10.0.0.1\n"
       "access-list out extended deny object-group TCPUDP any host 10.0.0.9 eq 53\n"
       "access-list out extended deny icmp any any object-group PINGS\n"
       "access-list out extended permit object-group ODD any any\n"
       "access-list out extended permit ip any any\n",
       "out", true, {"permit object-group ODD any any"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.9:53 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.9:53", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.9:54", kPermitted},
        {"icmp 10.9.9.9 > 10.0.0.1 8/0", kDenied},
        {"icmp 10.9.9.9 > 10.0.0.1 13/0", kDenied},
        {"icmp 10.9.9.9 > 10.0.0.1 0/0", kPermitted}}},
      {"ASA and IOS: service groups of TCP and UDP ports named by the family's names",
       "ASA Version 9.8(4)\n"
       "object-group service DNS tcp-udp\n"
       " port-object eq domain\n"
       "object-group service NTP\n"
       " service-object tcp-udp destination eq ntp\n"
       "access-list out extended deny udp any any object-group DNS\n"
       "access-list out extended deny tcp any any object-group DNS\n"
       "access-list out extended deny object-group NTP any any\n"
       "access-list out extended permit ip any any\n",
       "out", true, {},
       {{"udp 10.9.9.9:1000 > 10.9.0.1:53", kDenied},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:53 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.9.0.1:123", kDenied},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:123 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.9.0.1:54", kPermitted}}},
      {"IOS: a tcp-udp group member named by an IOS keyword",
       "object-group service DNS\n"
       " tcp-udp eq domain\n"
       "ip access-list extended EDGE\n"
       " deny object-group DNS any any\n"
       " permit ip any any\n",
       "EDGE", true, {},
       {{"udp 10.9.9.9:1000 > 10.9.0.1:53", kDenied},
        {"tcp 10.9.9.9:1000 > 10.9.0.1:53 syn", kDenied},
        {"udp 10.9.9.9:1000 > 10.9.0.1:54", kPermitted}}},
      {"ASA: an entry written with a line number goes in at that line, remarks counted",
       "ASA Version 9.8(4)\n"
       "access-list out extended permit ip any any\n"
       "access-list out line 1 extended deny tcp any any eq 22\n"
       "access-list out line 2 remark no telnet either\n"
       "access-list out line 3 extended deny tcp any any eq 23\n"
       "access-list out line 5 extended deny tcp any any eq 25\n",
       "out", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:25 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", kPermitted}}},
      {"ASA: a deny written with a line number past the end refuses the list",
       "ASA Version 9.8(4)\n"
       "access-list out extended permit ip any any\n"
       "access-list out line 3 extended deny tcp any any eq 22\n",
       "out", false, {"Line number past the end of the list"}, {}},
      {"ASA: a name stands for its address",
       "ASA Version 9.8(4)\n"
       "names\n"
       "name 10.0.0.80 web description the web server\n"
       "name 192.168.1.0 lan\n"
       "access-list out extended deny tcp lan 255.255.255.0 host web eq 22\n"
       "access-list out extended permit ip any any\n",
       "out", true, {},
       {{"tcp 192.168.1.5:1000 > 10.0.0.80:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.80:22 syn", kPermitted},
        {"tcp 192.168.1.5:1000 > 10.0.0.81:22 syn", kPermitted}}},
      {"ASA: a network object's host or subnet may be a name, in a rule or a group",
       "ASA Version 9.8(4)\n"
       "names\n"
       "name 10.0.0.80 web\n"
       "name 192.168.1.0 lan\n"
       "object network WEB\n"
       " host web\n"
       "object network LAN\n"
       " description the office\n"
       " subnet lan 255.255.255.0\n"
       "object-group network SERVERS\n"
       " network-object object WEB\n"
       "access-list out extended deny tcp object LAN object WEB eq 22\n"
       "access-list out extended deny udp any object-group SERVERS eq 53\n"
       "access-list out extended permit ip any any\n",
       "out", true, {},
       {{"tcp 192.168.1.5:1000 > 10.0.0.80:22 syn", kDenied},
        {"tcp 192.168.2.5:1000 > 10.0.0.80:22 syn", kPermitted},
        {"tcp 192.168.1.5:1000 > 10.0.0.81:22 syn", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.80:53", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.81:53", kPermitted}}},
      {"ASA: any4 is every IPv4 address, any6 every IPv6 address, any both, on either side",
       "ASA Version 9.8(4)\n"
       "access-list out extended deny tcp any4 host 10.0.0.1 eq 22\n"
       "access-list out extended deny tcp any any6 eq 23\n"
       "access-list out extended deny udp any6 any eq 53\n"
       "access-list out extended permit ip any6 any6\n"
       "access-list out extended permit tcp any4 any4 eq 80\n"
       "access-list out extended permit udp any any4\n",
       "out", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.2:80 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.2:81 syn", kDenied},
        {"tcp [2001:db8::1]:1000 > [2001:db8::2]:22 syn", kPermitted},
        {"tcp [2001:db8::1]:1000 > [2001:db8::2]:23 syn", kDenied},
        {"udp [2001:db8::1]:1000 > [2001:db8::2]:53", kDenied},
        {"udp [2001:db8::1]:1000 > [2001:db8::2]:54", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.2:53", kPermitted}}},
      {"ASA: group members may be any4, any6 or a name",
       "ASA Version 9.8(4)\n"
       "names\n"
       "name 10.0.0.80 web\n"
       "name 192.168.1.0 lan description the office\n"
       "object-group network SERVERS\n"
       " network-object host web\n"
       " network-object lan 255.255.255.0\n"
       "object-group network V6\n"
       " network-object any6\n"
       "object-group network V4\n"
       " network-object any4\n"
       "access-list out extended deny tcp any object-group SERVERS eq 22\n"
       "access-list out extended deny udp object-group V6 any eq 53\n"
       "access-list out extended permit tcp object-group V4 any eq 80\n"
       "access-list out extended permit ip object-group V6 any\n",
       "out", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.80:22 syn", kDenied},
        {"tcp [2001:db8::1]:1000 > [2001:db8::2]:22 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 192.168.1.7:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.81:80 syn", kPermitted},
        {"tcp [2001:db8::1]:1000 > [2001:db8::2]:80 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.81:22 syn", kDenied},
        {"udp [2001:db8::1]:1000 > [2001:db8::2]:53", kDenied},
        {"udp [2001:db8::1]:1000 > [2001:db8::2]:54", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.2:54", kDenied}}},
      {"IOS: a network group member may be any",
       "object-group network ALL\n"
       " any\n"
       "ip access-list extended EDGE\n"
       " deny tcp object-group ALL any eq 23\n"
       " permit ip any any\n",
       "EDGE", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", kDenied}, {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted}}},
  };
}

// Port names are tested with both the right number and a tempting wrong one, since families
// disagree. On the ASA kerberos is 750 and radius is 1645, so packets to 88 and 1812 must be
// permitted; in the Junos table radius is 1812 and 1645 must be permitted; and IOS has no kerberos
// at all, so a deny naming it is refused. One table of names shared by all families could not pass
// these fixtures.
TEST(ImportNeverWidens, CiscoAsTheDeviceReadsIt) { CheckFixtures(CiscoFixtures()); }

// Cases for iptables and ip6tables, where a rule that cannot be held exactly may be narrowed only
// when it accepts. "ESTABLISHED,RELATED -j ACCEPT" without a protocol keeps its TCP part and gives
// a message. The same match on a line that drops, returns or jumps refuses the chain, because a
// narrower rule there would let other protocols reach an accepting policy. Lines that delete,
// replace, flush or rename are refused too, as the rules read before them may no longer hold.
std::vector<Fixture> IptablesFixtures() {
  // The insertion fixture counts places at the moment of each insert. After the first "-I" the
  // chain is: drop TCP 22, accept TCP, LOG, accept UDP 53 and 123. "-I INPUT 4" puts the drop of
  // UDP 53 before the last, so 53 is denied and 123 still accepted, and "-I INPUT 6" then lands
  // right behind all five. The LOG rule must be counted though it decides nothing: without it
  // place 4 would lie behind the accepting rule and UDP 53 would be permitted.
  return {
      {"ip6tables: an ICMPv6 name stands for what ip6tables means by it",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -p ipv6-icmp -m icmp6 --icmpv6-type destination-unreachable -j DROP\n"
       "-A INPUT -p ipv6-icmp -m icmp6 --icmpv6-type ping -j DROP\n"
       "-A INPUT -p ipv6-icmp -m icmp6 --icmpv6-type 3/1 -j DROP\n"
       "-A INPUT -m icmp6 --icmpv6-type packet-too-big -p ipv6-icmp -j DROP\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"icmp6 2001:db8::1 > 2001:db8::2 1/0", kDenied},
        {"icmp6 2001:db8::1 > 2001:db8::2 1/4", kDenied},
        {"icmp6 2001:db8::1 > 2001:db8::2 128/0", kDenied},
        {"icmp6 2001:db8::1 > 2001:db8::2 129/0", kPermitted},
        {"icmp6 2001:db8::1 > 2001:db8::2 3/1", kDenied},
        {"icmp6 2001:db8::1 > 2001:db8::2 3/0", kPermitted},
        {"icmp6 2001:db8::1 > 2001:db8::2 2/0", kDenied}}},
      {"iptables: a state match without ESTABLISHED fails its line",
       "*filter\n"
       ":INPUT DROP [0:0]\n"
       "-A INPUT -p tcp --dport 22 -m state --state NEW -j ACCEPT\n"
       "-A INPUT -p udp -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", true, {"--state NEW"},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 est", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermittedBy},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kPermitted}}},
      {"iptables: a dropping line with a state match without ESTABLISHED refuses the chain",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -p tcp --dport 23 -m conntrack --ctstate NEW -j DROP\n"
       "-A INPUT -p udp -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", false, {"--ctstate NEW"}, {}},
      {"iptables: a state match keeps an accepting rule's TCP part, and says so",
       "*filter\n"
       ":INPUT DROP [0:0]\n"
       "-A INPUT -m state --state ESTABLISHED,RELATED -j ACCEPT\n"
       "-A INPUT -p tcp --dport 22 -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", true, {"the rule's other protocols are left out"},
       {{"tcp 10.9.9.9:80 > 10.0.0.1:1000 est", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", kDenied},
        {"udp 10.9.9.9:53 > 10.0.0.1:1000", kPermittedBy}}},
      {"iptables: a dropping line of TCP's established sessions is read",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -p tcp --sport 80 -m conntrack --ctstate ESTABLISHED -j DROP\n"
       "-A INPUT -p tcp --sport 81 -m state --state RELATED,ESTABLISHED -j DROP\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"tcp 10.9.9.9:80 > 10.0.0.1:1000 est", kDenied},
        {"tcp 10.9.9.9:80 > 10.0.0.1:1000 syn", kPermitted},
        {"tcp 10.9.9.9:81 > 10.0.0.1:1000 est", kDenied},
        {"udp 10.9.9.9:80 > 10.0.0.1:1000", kPermitted}}},
      {"iptables: a dropping, returning or jumping line with a state match of other protocols refuses the chain",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       ":CHECKS - [0:0]\n"
       "-A INPUT -m state --state ESTABLISHED -j DROP\n"
       "-A INPUT -p udp -m state --state ESTABLISHED,RELATED -j REJECT\n"
       "-A INPUT -m state --state ESTABLISHED,RELATED -j RETURN\n"
       "-A INPUT -p udp -m state --state ESTABLISHED -j CHECKS\n"
       "-A CHECKS -j DROP\n"
       "COMMIT\n",
       "INPUT", false,
       {"line 4: -A INPUT -m state --state ESTABLISHED -j DROP", "line 5: -A INPUT -p udp -m state",
        "line 6: -A INPUT -m state", "line 7: -A INPUT -p udp"},
       {}},
      {"iptables: an inserted rule goes first, or before the rule it names",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       ":CHECKS - [0:0]\n"
       "-A INPUT -p tcp -j ACCEPT\n"
       "-A INPUT -j LOG\n"
       "-A INPUT -p udp -m multiport --dports 53,123 -j ACCEPT\n"
       "-I INPUT -p tcp --dport 22 -j DROP\n"
       "-I INPUT 4 -p udp --dport 53 -j DROP\n"
       "-I INPUT 6 -p udp --dport 54 -j DROP\n"
       "-A INPUT -j CHECKS\n"
       "-A CHECKS -p udp -j DROP\n"
       "-I CHECKS -p udp --dport 9 -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:123", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.1:54", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:9", kPermitted},
        {"udp 10.9.9.9:1000 > 10.0.0.1:10", kDenied}}},
      {"iptables: a rule deleted or replaced refuses the chain",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -p tcp --dport 22 -j ACCEPT\n"
       "-A INPUT -p tcp --dport 23 -j ACCEPT\n"
       "-A INPUT -p tcp --dport 24 -j ACCEPT\n"
       "-D INPUT -p tcp --dport 22 -j ACCEPT\n"
       "-R INPUT 1 -p tcp -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", false, {"line 6: -D INPUT", "line 7: -R INPUT"}, {}},
      {"iptables: a deny put at no place of the chain refuses the chain",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -p tcp --dport 22 -j ACCEPT\n"
       "-A INPUT -p tcp --dport 23 -j ACCEPT\n"
       "-A INPUT -p tcp --dport 24 -j ACCEPT\n"
       "-I INPUT 5 -p tcp -j DROP\n"
       "-I INPUT 0 -p udp -j DROP\n"
       "COMMIT\n",
       "INPUT", false, {"line 6: -I INPUT 5", "line 7: -I INPUT 0", "The place given is not in the chain"}, {}},
      {"iptables: a deny put after a line that failed refuses the chain",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -p tcp --dport 22 -j ACCEPT\n"
       "-A INPUT -p tcp --dport 23 -j ACCEPT\n"
       "-A INPUT -p tcp --syn -j ACCEPT\n"
       "-I INPUT 3 -p udp -j DROP\n"
       "COMMIT\n",
       "INPUT", false, {"line 6: -I INPUT 3", "The place given is not known"}, {}},
      {"iptables: a multiport match stands for each of its ports",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -p tcp -m multiport --dports 22,80,8000:8080 -j DROP\n"
       "-A INPUT -p udp -m multiport --sports 53,123 -j DROP\n"
       "-A INPUT -p tcp -m multiport --ports 25 -j DROP\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:8050 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:81 syn", kPermitted},
        {"udp 10.9.9.9:123 > 10.0.0.1:1000", kDenied},
        {"udp 10.9.9.9:54 > 10.0.0.1:1000", kPermitted},
        {"tcp 10.9.9.9:25 > 10.0.0.1:1000 syn", kDenied},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:25 syn", kDenied}}},
      {"iptables: ports of a multiport match without a port protocol fail the line",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -m multiport --dports 22,80 -j DROP\n"
       "COMMIT\n",
       "INPUT", false, {"--dports"}, {}},
      {"iptables: protocol names are the host's (ipip 94, igp 9, st 5)",
       "*filter\n"
       ":INPUT DROP [0:0]\n"
       "-A INPUT -p ipip -j ACCEPT\n"
       "-A INPUT -p igp -j ACCEPT\n"
       "-A INPUT -p st -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"proto94 10.9.9.9 > 10.0.0.1", kPermitted},
        {"proto9 10.9.9.9 > 10.0.0.1", kPermitted},
        {"proto5 10.9.9.9 > 10.0.0.1", kPermitted},
        {"proto85 10.9.9.9 > 10.0.0.1", kDenied},
        {"proto7 10.9.9.9 > 10.0.0.1", kDenied}}},
      {"iptables: a shortened address is one host, its missing parts zero",
       "*filter\n"
       ":INPUT DROP [0:0]\n"
       "-A INPUT -s 10.1 -j ACCEPT\n"
       "-A INPUT -p udp -d 192.168.7 -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"tcp 10.1.0.0:1000 > 10.0.0.1:22 syn", kPermitted},
        {"tcp 10.1.2.3:1000 > 10.0.0.1:22 syn", kDenied},
        {"udp 10.9.9.9:1000 > 192.168.7.0:53", kPermitted},
        {"udp 10.9.9.9:1000 > 192.168.7.9:53", kDenied}}},
      // Lines the reader cannot take are refused when they may take rules
      // away or drop, in any spelling iptables accepts.
      {"iptables: a flush of every chain refuses the chain",
       "*filter\n"
       ":INPUT DROP [0:0]\n"
       "-A INPUT -s 10.0.0.0/8 -j ACCEPT\n"
       "-F\n"
       "-A INPUT -p tcp --dport 22 -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", false, {"line 4: -F"}, {}},
      {"iptables: a renamed chain refuses the chain",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-N CHK\n"
       "-A INPUT -j CHK\n"
       "-E CHK BLOCK\n"
       "-A BLOCK -p tcp --dport 23 -j DROP\n"
       "COMMIT\n",
       "INPUT", false, {"line 5:"}, {}},
      {"iptables: a jump written --jump=DROP or -jDROP refuses the chain",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -p tcp --dport 23 --jump=DROP\n"
       "-A INPUT -p tcp --dport 24 -jDROP\n"
       "-A INPUT -p udp -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", false, {"line 3:", "line 4:"}, {}},
      {"iptables: a port match and a multiport match on one line both hold",
       "*filter\n"
       ":INPUT DROP [0:0]\n"
       "-A INPUT -p tcp -m tcp --dport 80 -m multiport --dports 22,80 -j ACCEPT\n"
       "-A INPUT -p udp -m udp --sport 53 -m multiport --ports 53,123 -j ACCEPT\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", kPermitted},
        {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kDenied},
        {"udp 10.9.9.9:53 > 10.0.0.1:1000", kPermitted},
        {"udp 10.9.9.9:53 > 10.0.0.1:123", kPermitted},
        {"udp 10.9.9.9:123 > 10.0.0.1:1000", kDenied},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", kDenied}}},
      {"iptables: ICMP type 255 matches every ICMP message",
       "*filter\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -p icmp -m icmp --icmp-type 255 -j DROP\n"
       "COMMIT\n",
       "INPUT", true, {},
       {{"icmp 10.9.9.9 > 10.0.0.1 8/0", kDenied}, {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", kPermitted}}},
  };
}

// Several matches on one line must all hold. With "--dport 80" beside "--dports 22,80" only port
// 80 is left, so port 22 is denied. With "--sport 53" beside "--ports 53,123", where either side
// may match the list, a packet from port 53 passes to any target port, while 123 to 1000 and 1000
// to 53 fail on the source port. Letting the later match replace the earlier would permit all of
// these.
TEST(ImportNeverWidens, IptablesAsTheKernelReadsIt) { CheckFixtures(IptablesFixtures()); }

}  // namespace
