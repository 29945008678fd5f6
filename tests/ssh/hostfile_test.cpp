/*
 * Exercises lookup in and appending to a known-hosts file, using a temporary file per test. A test
 * writes lines made from the text of two RSA keys, then asks through Check how a host stands. The
 * question is put for sKey each time, so a line holding sOther plays the part of a changed key.
 */
#include "ssh/hostfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "SshTestSupport.h"
#include "ssh/key.h"
#include "ssh/xmalloc.h"

namespace {

using ssh_test::KeyText;

class HostfileTest : public ssh_test::TwoKeysTest {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vantrel-hostfile-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    mFile = name;
  }
  void TearDown() override { unlink(mFile.c_str()); }

  void Write(const std::string& text) { std::ofstream(mFile, std::ios::trunc) << text; }

  // Looks the host up with sKey as the offered key. The key that the lookup may fill in is scratch
  // and is freed here, so callers see just the status and, if they pass a pointer, the line
  // number.
  ssh::HostStatus Check(const char* host, int* line = nullptr) {
    ssh::KeyRecord* found = ssh::key_new(ssh::KEY_UNSPEC);
    int number = 0;
    ssh::HostStatus status = ssh::check_host_in_hostfile(mFile.c_str(), host, sKey, found, &number);
    ssh::key_free(found);
    if (line) *line = number;
    return status;
  }

  std::string mFile;
};


// A negated pattern beats a wildcard on the same line: "web*,!webtest" leaves webtest HOST_NEW but
// gives web1 HOST_OK. A differing key is not final either, since a later line with the right key
// still yields HOST_OK.
TEST_F(HostfileTest, PatternListsCommentsAndLineOrder) {
  const std::string key = KeyText(sKey), other = KeyText(sOther);
  struct Case {
    std::string text;
    const char* host;
    ssh::HostStatus status;
  };
  const Case cases[] = {
      {"#webtest " + key + "\n", "webtest", ssh::HOST_NEW},
      {"web*,!webtest " + key + "\n", "webtest", ssh::HOST_NEW},
      {"web*,!webtest " + key + "\n", "web1", ssh::HOST_OK},
      {"WEB1 " + key + "\n", "web1", ssh::HOST_OK},
      {"web1 " + other + "\nweb1 " + key + "\n", "web1", ssh::HOST_OK},
      {"web1 " + other + "\n", "web1", ssh::HOST_CHANGED},
      {"\n   \n\tweb1 not-a-key\n", "web1", ssh::HOST_NEW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write(c.text);
    EXPECT_EQ(c.status, Check(c.host));
  }
}

// A host may be listed with keys of several types; the order of its lines
// must not decide whether the server's key is found.
TEST_F(HostfileTest, KeysOfOtherTypesDoNotHideTheHostsKey) {
  ssh::KeyRecord* dsa = ssh::key_generate(ssh::KEY_DSA, 1024);
  const std::string key = KeyText(sKey), other = KeyText(sOther), dss = KeyText(dsa);
  struct Case {
    std::string text;
    ssh::HostStatus status;
    int line;
    int rsaListed;
    int dsaListed;
  };
  const Case cases[] = {
      {"web1 " + dss + "\nweb1 " + key + "\n", ssh::HOST_OK, 2, 1, 1},
      {"web1 " + key + "\nweb1 " + dss + "\n", ssh::HOST_OK, 1, 1, 1},
      {"web1 " + dss + "\nweb1 " + other + "\nweb1 " + key + "\n", ssh::HOST_OK, 3, 1, 1},
      {"web1 " + other + "\nweb1 " + dss + "\n", ssh::HOST_CHANGED, 2, 1, 1},
      {"web1 " + dss + "\n", ssh::HOST_CHANGED, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write(c.text);
    int line = 0;
    EXPECT_EQ(c.status, Check("web1", &line));
    EXPECT_EQ(c.line, line);
    ssh::KeyRecord* found = ssh::key_new(ssh::KEY_UNSPEC);
    EXPECT_EQ(c.rsaListed, ssh::lookup_key_in_hostfile_by_type(mFile.c_str(), "web1", ssh::KEY_RSA, found, nullptr));
    ssh::key_free(found);
    // A fresh key for the second lookup keeps whatever the RSA lookup stored out of the DSA
    // comparison.
    found = ssh::key_new(ssh::KEY_UNSPEC);
    EXPECT_EQ(c.dsaListed, ssh::lookup_key_in_hostfile_by_type(mFile.c_str(), "web1", ssh::KEY_DSA, found, nullptr));
    if (c.dsaListed) EXPECT_EQ(1, ssh::key_equal(dsa, found));
    ssh::key_free(found);
  }
  ssh::key_free(dsa);
}

TEST_F(HostfileTest, HashedNamesMatchAndBadSaltsAreSkipped) {
  // Given no entry, host_hash chooses a salt itself; given an existing entry it reuses that salt,
  // which is what makes a stored hash comparable with a name.
  std::string hashed = ssh::host_hash("web1", nullptr, 0);
  EXPECT_EQ(0u, hashed.find("|1|"));
  EXPECT_EQ(hashed, ssh::host_hash("web1", hashed.c_str(), hashed.size())) << "same salt, same hash";
  EXPECT_NE(hashed, ssh::host_hash("web2", hashed.c_str(), hashed.size()));
  // A 16-byte salt is not ours: the line is skipped and the next one found.
  const char* shortSalt = "|1|AAAAAAAAAAAAAAAAAAAAAA==|AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  EXPECT_EQ(nullptr, ssh::host_hash("web1", shortSalt, strlen(shortSalt)));
  Write(std::string(shortSalt) + " " + KeyText(sOther) + "\n" + hashed + " " + KeyText(sKey) + "\n");
  int line = 0;
  EXPECT_EQ(ssh::HOST_OK, Check("web1", &line));
  EXPECT_EQ(2, line);
  EXPECT_EQ(ssh::HOST_NEW, Check("web2"));
}

TEST_F(HostfileTest, AddedHostsAreFoundAgain) {
  // The file is removed first, so the first add has to create it.
  unlink(mFile.c_str());
  ASSERT_EQ(1, ssh::add_host_to_hostfile(mFile.c_str(), "[web1]:2222", sKey, 0));
  ASSERT_EQ(1, ssh::add_host_to_hostfile(mFile.c_str(), "web2", sKey, 1));
  EXPECT_EQ(ssh::HOST_OK, Check("[web1]:2222"));
  // A name with a port is an entry of its own: "[web1]:2222" does not vouch for plain web1.
  EXPECT_EQ(ssh::HOST_NEW, Check("web1"));
  EXPECT_EQ(ssh::HOST_OK, Check("web2"));
  ssh::KeyRecord* found = ssh::key_new(ssh::KEY_UNSPEC);
  EXPECT_EQ(1, ssh::lookup_key_in_hostfile_by_type(mFile.c_str(), "web2", ssh::KEY_RSA, found, nullptr));
  EXPECT_EQ(0, ssh::lookup_key_in_hostfile_by_type(mFile.c_str(), "web2", ssh::KEY_DSA, found, nullptr));
  ssh::key_free(found);
  // A file that cannot be opened is reported as 0 and is not fatal.
  EXPECT_EQ(0, ssh::add_host_to_hostfile("/nonexistent/dir/known_hosts", "web3", sKey, 0));
}

}  // namespace
