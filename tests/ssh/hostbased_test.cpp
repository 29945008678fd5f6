/*
 * Runs ssh_keysign against four signer programs: a stub expected to sign, one script that sends
 * nothing back, one that answers with a wrong version, and a path where no file exists. The key
 * file, the VANTREL_KEYSIGN_KEY variable and the packet connection are set up once and shared by
 * the cases. Each case then runs inside RunClient with stderr captured, and is judged by the
 * result, the logged text and, on success, the signature.
 */
#include "ssh/hostbased.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "SshTestSupport.h"
#include "ssh/authfile.h"
#include "ssh/key.h"
#include "ssh/log.h"
#include "ssh/packet.h"
#include "ssh/xmalloc.h"

namespace {

// The signer program's answers as ssh_keysign takes them, with the
// connection a socket pair the program inherits.
TEST(SshKeysign, TakesTheSignatureOnlyFromAProperReply) {
  char dir[] = "/tmp/vantrel-keysign-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string base = dir;
  const unsigned char data[] = "session id, request, client host and user";
  // Both scripts read the whole request first, so that it is never written into a closed pipe.
  const std::string readRequest = "head -c " + std::to_string(4 + 1 + 4 + 4 + sizeof data) + " >/dev/null\n";
  const std::string silent = base + "/silent", badVersion = base + "/bad-version";
  std::ofstream(silent) << "#!/bin/sh\n" << readRequest;
  // The reply is a four-byte big-endian length of 1 followed by the single byte 3, so its framing
  // is sound and the version is the reason for refusal.
  std::ofstream(badVersion) << "#!/bin/sh\n" << readRequest << "printf '\\000\\000\\000\\001\\003'\n";
  for (const std::string& script : {silent, badVersion}) chmod(script.c_str(), 0755);
  const std::string keyFile = base + "/host_dsa";
  ssh::KeyRecord* key = ssh::key_generate(ssh::KEY_DSA, 1024);
  ASSERT_EQ(1, ssh::key_save_private(key, keyFile.c_str(), "", "host key"));
  setenv("VANTREL_KEYSIGN_KEY", keyFile.c_str(), 1);
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  // One descriptor serves both directions. The test itself closes only the other end, pair[1].
  ssh::packet_set_connection(pair[0], pair[0]);
  struct Case {
    std::string program;
    int result;
    const char* logged;
  };
  const Case cases[] = {
      {VANTREL_KEYSIGN_STUB, 0, "ssh_keysign called"},
      {silent, -1, "ssh_keysign: no reply"},
      {badVersion, -1, "ssh_keysign: bad version"},
      {base + "/missing", -1, "ssh_keysign: no installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ssh::ssh_keysign_set_program(c.program.c_str());
    unsigned char* signature = nullptr;
    uint32_t length = 0;
    // No case expects 1, so a client that ends before the assignment in the lambda cannot pass by
    // accident.
    int result = 1;
    ssh_test::StderrCapture capture;
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_DEBUG3);
    ssh::RunOutcome outcome =
        ssh::RunClient([&] { result = ssh::ssh_keysign(key, &signature, &length, data, sizeof data); });
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_QUIET);
    std::string log = capture.Text();
    EXPECT_TRUE(outcome.finished) << outcome.message;
    EXPECT_EQ(c.result, result) << log;
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    if (result == 0) {
      EXPECT_EQ(1, ssh::key_verify(key, signature, length, data, sizeof data));
      ssh::xfree(signature);
    }
  }
  ssh::ssh_keysign_set_program(nullptr);
  unsetenv("VANTREL_KEYSIGN_KEY");
  ssh::packet_close();
  close(pair[1]);
  ssh::key_free(key);
  ssh_test::RunCommand({"rm", "-rf", base});
}

}  // namespace
