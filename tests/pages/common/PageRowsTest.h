#ifndef VANTREL_TESTS_PAGES_COMMON_PAGEROWSTEST_H
#define VANTREL_TESTS_PAGES_COMMON_PAGEROWSTEST_H

#include <filesystem>
#include <stdexcept>
#include <string>

#include "pages/common/PageDispatch.h"
#include "web/CgiLoginRequest.h"
#include "web/Request.h"

// Puts the site's page templates under the base folder: refusals and the
// welcome page show in the page frame.
inline void CopySiteTemplates(const std::string& baseDir) {
  std::filesystem::copy(std::string(VANTREL_TEST_DATA) + "/../../templates", baseDir + "/templates",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// The row of the name in an area's table.
inline const PageRow& RowOf(const PageRows& rows, const std::string& name) {
  for (const PageRow& row : rows)
    if (name == row.name) return row;
  throw std::invalid_argument("no page row " + name);
}

// Runs the row for the CGI request parsed already, with the checks the
// dispatcher makes for a logged-in user.
inline void RunRowOf(const PageRows& rows, const std::string& name) {
  InstallCgiLoginRequest(CgiRequest());
  Request request = CgiRequest();
  RunPageRow(request, RowOf(rows, name));
}

#endif
