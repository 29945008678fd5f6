#include "base/cpRrset.h"

#include <gtest/gtest.h>
#include <resolv.h>

#include <string>

#include "tests/base/LoopbackDns.h"

namespace {

// host.example has two SSHFP records and one signature, validated;
// empty.example has no records; any other name does not exist.
bool AnswerRrsets(const std::string& name, unsigned int /*type*/, LoopbackDns::Reply& reply) {
  if (name == "host.example") {
    reply.flags |= 0x0020;  // authenticated data
    LoopbackDns::AddRecord(reply.records, 44, "\x01\x01" "fingerprint-one");
    LoopbackDns::AddRecord(reply.records, 44, "\x03\x02" "fingerprint-two");
    LoopbackDns::AddRecord(reply.records, 46, "signature");
    reply.count = 3;
  } else if (name != "empty.example") {
    reply.flags |= 3;  // no such name
  }
  return true;
}

class cpRrsetTest : public testing::Test {
 protected:
  void SetUp() override {
    // As with "options trust-ad": the resolver passes the server's AD bit on.
    _res.options |= RES_TRUSTAD;
  }
  LoopbackDns mServer{AnswerRrsets};
};

TEST_F(cpRrsetTest, CopiesTheRecordsAndSignaturesOfTheSet) {
  cp::rrsetinfo* set = nullptr;
  ASSERT_EQ(cp::ERRSET_SUCCESS, cp::getrrsetbyname("host.example", 1, 44, 0, &set));
  ASSERT_NE(nullptr, set);
  EXPECT_STREQ("host.example", set->rri_name);
  EXPECT_EQ(1u, set->rri_rdclass);
  EXPECT_EQ(44u, set->rri_rdtype);
  EXPECT_EQ(3600u, set->rri_ttl);
  EXPECT_EQ(cp::RRSET_VALIDATED, set->rri_flags);
  ASSERT_EQ(2u, set->rri_nrdatas);
  EXPECT_EQ("\x03\x02" "fingerprint-two",
            std::string(reinterpret_cast<char*>(set->rri_rdatas[1].rdi_data), set->rri_rdatas[1].rdi_length));
  ASSERT_EQ(1u, set->rri_nsigs);
  EXPECT_EQ(9u, set->rri_sigs[0].rdi_length);
  cp::freerrset(set);

  // Without that trust the resolver drops the bit, and the set is not validated.
  _res.options &= ~RES_TRUSTAD;
  ASSERT_EQ(cp::ERRSET_SUCCESS, cp::getrrsetbyname("host.example", 1, 44, 0, &set));
  EXPECT_EQ(0u, set->rri_flags);
  cp::freerrset(set);
}

TEST_F(cpRrsetTest, ReportsMissingNamesDataAndBadArguments) {
  cp::rrsetinfo* set = nullptr;
  EXPECT_EQ(cp::ERRSET_NONAME, cp::getrrsetbyname("missing.example", 1, 44, 0, &set));
  EXPECT_EQ(cp::ERRSET_NODATA, cp::getrrsetbyname("empty.example", 1, 44, 0, &set));
  EXPECT_EQ(cp::ERRSET_INVAL, cp::getrrsetbyname("host.example", 1, 44, 1, &set));
  EXPECT_EQ(cp::ERRSET_INVAL, cp::getrrsetbyname("host.example", 255, 44, 0, &set));
  EXPECT_EQ(cp::ERRSET_INVAL, cp::getrrsetbyname("host.example", 1, 255, 0, &set));
  EXPECT_EQ(nullptr, set);
}

}  // namespace
