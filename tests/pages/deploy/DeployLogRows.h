#ifndef VANTREL_TESTS_PAGES_DEPLOY_DEPLOYLOGROWS_H
#define VANTREL_TESTS_PAGES_DEPLOY_DEPLOYLOGROWS_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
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
  // The query a browser sends when the page's GET form of this id is
  // submitted by its one submit button: each named control with its value, a
  // select's selected option or else its first.
  static std::string SubmittedQuery(const std::string& page, const std::string& formId) {
    const size_t open = page.find("id='" + formId + "'>");
    const std::string form = page.substr(open, page.find("</form>", open) - open);
    auto attribute = [](const std::string& element, const std::string& name) {
      const size_t at = element.find(" " + name + "='");
      if (at == std::string::npos) return std::string();
      const size_t from = at + name.size() + 3;
      return element.substr(from, element.find('\'', from) - from);
    };
    std::string query;
    auto add = [&query](const std::string& name, const std::string& value) {
      if (name.empty()) return;
      query += (query.empty() ? "" : "&") + name + "=";
      for (char c : value)
        query += isalnum(static_cast<unsigned char>(c)) || c == '-' ? std::string(1, c) : "%" + Hex(c);
    };
    for (size_t at = form.find('<'); at != std::string::npos; at = form.find('<', at + 1)) {
      const std::string element = form.substr(at, form.find('>', at) - at);
      if (element.rfind("<input", 0) == 0) {
        add(attribute(element, "name"), attribute(element, "value"));
      } else if (element.rfind("<select", 0) == 0) {
        const std::string options = form.substr(at, form.find("</select>", at) - at);
        size_t chosen = options.find(" selected='selected'");
        if (chosen == std::string::npos) chosen = options.find("<option");
        add(attribute(element, "name"), attribute(options.substr(options.rfind("<option", chosen)), "value"));
      }
    }
    return query;
  }
  // The query of the page's "Save This Report" link, as the browser follows it.
  static std::string SaveLinkQuery(const std::string& page) {
    const size_t link = page.find("href='", page.find("<div class='savereport'>")) + 6;
    std::string query = page.substr(link, page.find('\'', link) - link);
    query.erase(0, query.find('?') + 1);
    for (size_t at = query.find("&#38;"); at != std::string::npos; at = query.find("&#38;", at + 1))
      query.replace(at, 5, "&");
    return query;
  }
  static std::string Hex(char c) {
    char text[3];
    snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(c));
    return text;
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
