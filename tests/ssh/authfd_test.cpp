#include "ssh/authfd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "SshTestSupport.h"
#include "ssh/key.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace {

using ssh_test::RunCommand;

// Debian's ssh-agent on a socket of its own, holding one RSA and one DSA key.
class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/ssh-agent", X_OK) != 0) GTEST_SKIP() << "ssh-agent is not installed";
    char dirTemplate[] = "/tmp/vantrel-agent-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dirTemplate));
    mDir = dirTemplate;
    mSocket = mDir + "/agent.sock";
    mAgent = ssh_test::LaunchAgent(mSocket);
    ASSERT_LT(0, mAgent) << "ssh-agent did not make its socket within 30 seconds";
    setenv("SSH_AUTH_SOCK", mSocket.c_str(), 1);
    for (const char* type : {"rsa", "dsa"}) {
      std::string key = mDir + "/id_" + type;
      ASSERT_EQ(0, RunCommand({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", std::string("comment-") + type, "-f", key})
                       .status);
      ASSERT_EQ(0, RunCommand({"env", "SSH_AUTH_SOCK=" + mSocket, "ssh-add", "-q", key}).status);
    }
  }
  void TearDown() override {
    unsetenv("SSH_AUTH_SOCK");
    if (mAgent > 0) {
      kill(mAgent, SIGTERM);
      waitpid(mAgent, nullptr, 0);
    }
    if (!mDir.empty()) RunCommand({"rm", "-rf", mDir});
  }

  // The agent's protocol-2 keys by comment.
  std::map<std::string, ssh::KeyRecord*> List(ssh::AgentConnection* auth) {
    std::map<std::string, ssh::KeyRecord*> keys;
    char* comment = nullptr;
    for (ssh::KeyRecord* key = ssh::ssh_get_first_identity(auth, &comment, 2); key != nullptr;
         key = ssh::ssh_get_next_identity(auth, &comment, 2)) {
      keys[comment] = key;
      ssh::xfree(comment);
    }
    return keys;
  }

  std::string mDir, mSocket;
  pid_t mAgent = -1;
};

TEST_F(AgentTest, ListsAndSignsWithTheAgentsKeys) {
  ssh::RunOutcome outcome = ssh::RunClient([&] {
    ASSERT_EQ(1, ssh::ssh_agent_present());
    ssh::AgentConnection* auth = ssh::ssh_get_authentication_connection();
    ASSERT_NE(nullptr, auth);
    std::map<std::string, ssh::KeyRecord*> keys = List(auth);
    ASSERT_EQ(2u, keys.size());
    const std::string data = "session id and request";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (auto& entry : keys) {
      SCOPED_TRACE(entry.first);
      EXPECT_EQ(entry.first == "comment-rsa" ? ssh::KEY_RSA : ssh::KEY_DSA, entry.second->type);
      unsigned char* signature = nullptr;
      uint32_t length = 0;
      ASSERT_EQ(0, ssh::ssh_agent_sign(auth, entry.second, &signature, &length, bytes, data.size()));
      EXPECT_EQ(1, ssh::key_verify(entry.second, signature, length, bytes, data.size()));
      EXPECT_NE(1, ssh::key_verify(entry.second, signature, length, bytes, data.size() - 1));
      ssh::xfree(signature);
    }
    // A key the agent does not hold is refused, not signed.
    ssh::KeyRecord* stranger = ssh::key_generate(ssh::KEY_RSA, 1024);
    unsigned char* signature = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(-1, ssh::ssh_agent_sign(auth, stranger, &signature, &length, bytes, data.size()));
    ssh::key_free(stranger);
    for (auto& entry : keys) ssh::key_free(entry.second);
    ssh::ssh_close_authentication_connection(auth);
  });
  EXPECT_TRUE(outcome.finished) << outcome.message;
}

TEST_F(AgentTest, LockingHidesTheKeysAndRemovingDropsThem) {
  ssh::RunOutcome outcome = ssh::RunClient([&] {
    ssh::AgentConnection* auth = ssh::ssh_get_authentication_connection();
    ASSERT_NE(nullptr, auth);
    EXPECT_EQ(1, ssh::ssh_lock_agent(auth, 1, "agent lock words"));
    EXPECT_EQ(0, ssh::ssh_get_num_identities(auth, 2));
    EXPECT_EQ(0, ssh::ssh_lock_agent(auth, 0, "wrong words"));
    EXPECT_EQ(1, ssh::ssh_lock_agent(auth, 0, "agent lock words"));
    EXPECT_EQ(2, ssh::ssh_get_num_identities(auth, 2));
    EXPECT_EQ(1, ssh::ssh_remove_all_identities(auth, 2));
    EXPECT_EQ(0, ssh::ssh_get_num_identities(auth, 2));
    ssh::ssh_close_authentication_connection(auth);
  });
  EXPECT_TRUE(outcome.finished) << outcome.message;
}

TEST_F(AgentTest, AddsAndRemovesSingleKeys) {
  ssh::RunOutcome outcome = ssh::RunClient([&] {
    ssh::AgentConnection* auth = ssh::ssh_get_authentication_connection();
    ASSERT_NE(nullptr, auth);
    ssh::KeyRecord* rsa = ssh::key_generate(ssh::KEY_RSA, 1024);
    ssh::KeyRecord* dsa = ssh::key_generate(ssh::KEY_DSA, 1024);
    EXPECT_EQ(1, ssh::ssh_add_identity(auth, rsa, "added-rsa"));
    EXPECT_EQ(1, ssh::ssh_add_identity_constrained(auth, dsa, "added-dsa", 3600, 0));
    std::map<std::string, ssh::KeyRecord*> keys = List(auth);
    ASSERT_EQ(4u, keys.size());
    EXPECT_EQ(1, ssh::key_equal(rsa, keys["added-rsa"]));
    EXPECT_EQ(1, ssh::key_equal(dsa, keys["added-dsa"]));
    for (auto& entry : keys) ssh::key_free(entry.second);
    std::string listed = RunCommand({"env", "SSH_AUTH_SOCK=" + mSocket, "ssh-add", "-l"}).output;
    EXPECT_NE(std::string::npos, listed.find("added-rsa")) << listed;
    EXPECT_NE(std::string::npos, listed.find("added-dsa")) << listed;

    // The agent signs with what was added, and no longer once it is removed.
    const unsigned char data[] = "to be signed";
    unsigned char* signature = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(0, ssh::ssh_agent_sign(auth, dsa, &signature, &length, data, sizeof data));
    EXPECT_EQ(1, ssh::key_verify(dsa, signature, length, data, sizeof data));
    ssh::xfree(signature);
    EXPECT_EQ(1, ssh::ssh_remove_identity(auth, rsa));
    EXPECT_EQ(0, ssh::ssh_remove_identity(auth, rsa)) << "a key the agent no longer holds";
    EXPECT_EQ(3, ssh::ssh_get_num_identities(auth, 2));
    EXPECT_EQ(-1, ssh::ssh_agent_sign(auth, rsa, &signature, &length, data, sizeof data));

    // This agent keeps no protocol-1 keys and no smartcards: it answers failure, which is 0.
    ssh::KeyRecord* rsa1 = ssh::key_generate(ssh::KEY_RSA1, 1024);
    EXPECT_EQ(0, ssh::ssh_add_identity(auth, rsa1, "added-rsa1"));
    EXPECT_EQ(0, ssh::ssh_update_card(auth, 0, "/nonexistent/reader.so", "1234", 60, 0));
    ssh::KeyRecord* unspecified = ssh::key_new(ssh::KEY_UNSPEC);
    EXPECT_EQ(0, ssh::ssh_add_identity(auth, unspecified, "nothing")) << "nothing is sent for an unknown type";
    EXPECT_EQ(0, ssh::ssh_remove_identity(auth, unspecified));
    EXPECT_EQ(3, ssh::ssh_get_num_identities(auth, 2));
    for (ssh::KeyRecord* key : {rsa, dsa, rsa1, unspecified}) ssh::key_free(key);
    ssh::ssh_close_authentication_connection(auth);
  });
  EXPECT_TRUE(outcome.finished) << outcome.message;
}

TEST(AgentSocket, NoAgentWithoutTheVariable) {
  unsetenv("SSH_AUTH_SOCK");
  EXPECT_EQ(-1, ssh::ssh_get_authentication_socket());
  EXPECT_EQ(nullptr, ssh::ssh_get_authentication_connection());
}

}  // namespace
