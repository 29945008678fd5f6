#ifndef VANTREL_BENCH_IMPORTCONFIGS_H
#define VANTREL_BENCH_IMPORTCONFIGS_H

#include <string>

namespace bench {

// Configurations of about the asked number of lines, with one list for every
// thousand lines (at least fifty), as large devices hold them.
inline unsigned int ListsFor(unsigned int lines) { return lines / 1000 > 50 ? lines / 1000 : 50; }

inline std::string IosConfig(unsigned int lines) {
  std::string text = "version 15.2\nhostname bench\n";
  unsigned int lists = ListsFor(lines), perList = lines / lists;
  for (unsigned int l = 0; l < lists; ++l) {
    text += "ip access-list extended L" + std::to_string(l) + "\n";
    for (unsigned int i = 0; i < perList; ++i) {
      text += " permit tcp 10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
              ".0 0.0.0.255 any eq " + std::to_string(1024 + i % 60000) + "\n";
    }
  }
  return text;
}

inline std::string AsaConfig(unsigned int lines) {
  std::string text = "ASA Version 9.8(4)\nhostname bench\n";
  unsigned int lists = ListsFor(lines), perList = lines / lists;
  for (unsigned int l = 0; l < lists; ++l) {
    for (unsigned int i = 0; i < perList; ++i) {
      text += "access-list L" + std::to_string(l) + " extended permit tcp 10." + std::to_string(i / 256 % 256) + "." +
              std::to_string(i % 256) + ".0 255.255.255.0 any eq " + std::to_string(1024 + i % 60000) + "\n";
    }
  }
  return text;
}

inline std::string JunosConfig(unsigned int lines) {
  std::string text = "firewall {\n family inet {\n";
  unsigned int lists = ListsFor(lines), terms = lines / lists / 3;
  for (unsigned int l = 0; l < lists; ++l) {
    text += "  filter L" + std::to_string(l) + " {\n";
    for (unsigned int i = 0; i < terms; ++i) {
      text += "   term t" + std::to_string(i) + " {\n    from { source-address { 10." + std::to_string(i / 256 % 256) +
              "." + std::to_string(i % 256) + ".0/24; } protocol tcp; destination-port " +
              std::to_string(1024 + i % 60000) + "; }\n    then accept;\n   }\n";
    }
    text += "  }\n";
  }
  return text + " }\n}\n";
}

}  // namespace bench

#endif
