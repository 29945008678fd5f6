#ifndef VANTREL_TESTS_PAGES_IMPORT_IMPORTPAGESTEST_H
#define VANTREL_TESTS_PAGES_IMPORT_IMPORTPAGESTEST_H

#include <string>
#include <vector>

#include "pages/import/ImportPages.h"
#include "tests/deploy/DeployTest.h"
#include "tests/pages/common/PageRowsTest.h"

// Requests to the pages of import and change tracking, with two devices to
// track lists of: 900003 "edge <1>" (polled every 2 hours) and 900004, whose
// name is longer than the chooser shows.
class ImportPageRequests : public PageRequests {
 protected:
  void SetUp() override {
    PageRequests::SetUp();
    Query("INSERT INTO devices (id, mName, mTrackerInterval) VALUES (900003, 'edge <1>', '2 hours'), "
          "(900004, 'a-device-name-of-more-than-thirty-characters', '30 min')");
  }
  // The page of that name for the query (after its page item) and the POST body.
  static std::string Open(const char* name, const std::string& query, const std::string& post) {
    static std::string row;
    row = name;
    return Request([] { RunRowOf(ImportPageRows(), row); }, "page=" + row + query, post);
  }
  static std::string Posted(const std::string& fields) { return fields + "&csrf_token=" + kToken; }
  // One part of a multipart body: a field, or a file when fileName is set.
  struct FormPart {
    std::string name;
    std::string content;
    const char* fileName = nullptr;
  };
  // The body a browser posts for a form with a file input, the session's
  // token included.
  static std::string Multipart(std::vector<FormPart> parts) {
    static const char kBoundary[] = "-----------------------------41184676334";
    parts.push_back({"csrf_token", kToken});
    std::string body;
    for (const FormPart& part : parts) {
      body += std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
      if (part.fileName != nullptr) body += "; filename=\"" + std::string(part.fileName) + "\"";
      body += "\r\n\r\n" + part.content + "\r\n";
    }
    return body + kBoundary + "--\r\n";
  }
  // A line for every text the page lacks; empty when it holds them all.
  static std::string Missing(const std::string& page, const std::vector<std::string>& texts) {
    std::string missing;
    for (const std::string& text : texts)
      if (page.find(text) == std::string::npos) missing += "missing " + text + "\n";
    return missing;
  }
};

#endif
