#ifndef VANTREL_TESTS_PAGES_LISTS_ACLSEARCHTEST_H
#define VANTREL_TESTS_PAGES_LISTS_ACLSEARCHTEST_H

#include "pages/lists/ACLSearch.h"
#include "tests/records/ListSearchTest.h"

#endif
