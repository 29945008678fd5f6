#ifndef VANTREL_TESTS_BASE_XMLLIBRARYENVIRONMENT_H
#define VANTREL_TESTS_BASE_XMLLIBRARYENVIRONMENT_H

#include <gtest/gtest.h>

#include "base/DOMSupport.h"

// The XML library is set up once per process: a test program that uses it
// registers this environment once, in one of its files.
class XmlLibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(DOMSupport::InitializeLibrary()); }
  void TearDown() override { DOMSupport::ShutdownLibrary(); }
};

#endif
