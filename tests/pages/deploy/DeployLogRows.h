#ifndef VANTREL_TESTS_PAGES_DEPLOY_DEPLOYLOGROWS_H
#define VANTREL_TESTS_PAGES_DEPLOY_DEPLOYLOGROWS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/DBSession.h"
#include "records/DeployLog.h"
#include "records/Interface.h"
#include "records/LoginState.h"
#include "tests/deploy/DeployTest.h"
#include "tests/base/ResultAssert.h"

// Deployment rows written as the deployment writes them: opened for an
// interface by the logged-in user, then closed with a result and message.
class DeployLogPages : public PageRequests {
 protected:
  static int Deploy(Interface& iface, const std::string& deviceName, const std::string& note, int result,
                    const std::string& message) {
    DeployLog log;
    EXPECT_TRUE(Succeeded(log.Create(iface.ID(), iface.GetName(), deviceName, note)));
    log.SetResult(result);
    EXPECT_TRUE(Succeeded(log.Finish(message, iface)));
    return log.ID();
  }
  // The same by another user, started at the given moment and finished ten
  // seconds later.
  static int DeployAt(Interface& iface, const std::string& deviceName, const std::string& note, int result,
                      const std::string& message, const char* user, long when) {
    int id;
    {
      ScopedOverrideLogin login(user);
      id = Deploy(iface, deviceName, note, result, message);
    }
    Query("UPDATE deploy_log SET mctime=" + std::to_string(when) + ", mfinishtime=" + std::to_string(when + 10) +
          " WHERE id=" + std::to_string(id));
    return id;
  }
  // The cell in the given column (0 the details) of every table row shown.
  static std::vector<std::string> LogCells(const std::string& page, int column) {
    std::vector<std::string> cells;
    const std::string start = "<tr class='";
    for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
      size_t cell = page.find("<td>", at);
      for (int i = 0; i < column; ++i) cell = page.find("<td>", page.find("</td>", cell + 4));
      cells.push_back(page.substr(cell + 4, page.find("</td>", cell) - cell - 4));
    }
    return cells;
  }
};

#endif
