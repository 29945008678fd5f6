#ifndef VANTREL_TESTS_AUTH_TACACSPEER_H
#define VANTREL_TESTS_AUTH_TACACSPEER_H

#include <string>
#include <vector>

#include "base/cpFile.h"
#include "base/cpStringArray.h"
#include "tests/records/NotifyPeers.h"

// The tests' own TACACS+ server (tests/auth/tacacs_server.py) on a loopback
// port of its own, answering from a JSON script written into dir; every packet
// it receives, and the end of every connection, is one JSON line of its
// transcript. Stopped by the destructor.
class TacacsPeer {
 public:
  TacacsPeer(const std::string& dir, const std::string& script) : mDir(dir) {
    cpWriteTextFile((dir + "/tacacs.json").c_str(), script, false);
    mPid = notifypeers::Spawn({"/usr/bin/python3", std::string(VANTREL_TEST_DATA) + "/../auth/tacacs_server.py",
                               "--script", dir + "/tacacs.json", "--transcript", dir + "/tacacs.log",
                               "--port-file", dir + "/tacacs.port"},
                              dir + "/tacacs.out");
    notifypeers::WaitFor([&] { return cpReadTextFile(mPortText, dir + "/tacacs.port") && !mPortText.empty(); });
  }
  ~TacacsPeer() { notifypeers::Stop(mPid); }
  TacacsPeer(const TacacsPeer&) = delete;
  TacacsPeer& operator=(const TacacsPeer&) = delete;

  bool Running() const { return !mPortText.empty(); }
  std::string Port() const { return mPortText; }
  std::string Line(const std::string& secret, const std::string& rest = "") const {
    return "127.0.0.1:" + mPortText + " " + secret + rest;
  }

  // The transcript's lines, one packet or connection end each.
  std::vector<std::string> Transcript() const {
    std::string text;
    cpReadTextFile(text, mDir + "/tacacs.log");
    cpStringArray lines;
    lines.AddSplitLines(text);
    lines.RemoveIfEmpty();
    std::vector<std::string> out;
    for (uint32_t i = 0; i < lines.size(); ++i) out.push_back(lines.Get(i));
    return out;
  }
  // The transcript lines that hold every fragment.
  std::vector<std::string> Find(std::initializer_list<std::string> fragments) const {
    std::vector<std::string> found;
    for (const std::string& line : Transcript()) {
      bool all = true;
      for (const std::string& fragment : fragments) all = all && line.find(fragment) != std::string::npos;
      if (all) found.push_back(line);
    }
    return found;
  }
  std::string Output() const {
    std::string text;
    cpReadTextFile(text, mDir + "/tacacs.out");
    return text;
  }

 private:
  std::string mDir;
  std::string mPortText;
  pid_t mPid = -1;
};

#endif
