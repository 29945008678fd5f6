#include "acl/ACLNameHooks.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ACLNameHooksTest, BlankHooksKnowNoName) {
  std::unique_ptr<ACLNameHooks> hooks(new BlankNameHooks);
  typedef Result (ACLNameHooks::*Lookup)(const char*, unsigned int&);
  for (Lookup lookup : {&ACLNameHooks::LookupSublist, &ACLNameHooks::LookupNetwork, &ACLNameHooks::LookupService}) {
    for (const char* name : {"", "outside", "web-servers"}) {
      unsigned int id = 42;
      const Result found = ((*hooks).*lookup)(name, id);
      EXPECT_EQ(Result::Code::kNotFound, found.GetCode()) << name;
      EXPECT_EQ(42u, id);
    }
  }
}

}  // namespace
