#include "acl/ACLNameHooks.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ACLNameHooksTest, BlankHooksKnowNoName) {
  std::unique_ptr<ACLNameHooks> hooks(new BlankNameHooks);
  typedef bool (ACLNameHooks::*Lookup)(const char*, unsigned int&);
  for (Lookup lookup : {&ACLNameHooks::LookupSublist, &ACLNameHooks::LookupNetwork, &ACLNameHooks::LookupService}) {
    for (const char* name : {"", "outside", "web-servers"}) {
      unsigned int id = 42;
      EXPECT_FALSE(((*hooks).*lookup)(name, id)) << name;
      EXPECT_EQ(42u, id);
    }
  }
}

}  // namespace
