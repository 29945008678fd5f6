/*
 * Checks the update help page, which builds its download links from the UpdateServer and QAMode
 * settings and its command line from the installation directory. Both settings are changed in
 * gConfig, which the base fixture restores afterwards.
 */
#include "pages/admin/AdminUpdatePage.h"

#include <gtest/gtest.h>

#include <string>

#include "base/InstallPaths.h"
#include "tests/pages/admin/AdminPagesTest.h"

namespace {

using AdminUpdatePageTest = AdminPagesTest;

// The links and the command follow the update settings and the installation.
TEST_F(AdminUpdatePageTest, HelpNamesTheConfiguredServerAndThisInstallation) {
  // The page has to work for a user without any right on "admin".
  Grant({});
  // A trailing slash on the server must not be doubled in the address, and QAMode 1 adds "qa" to
  // the file name.
  const struct {
    const char* server;
    const char* qa;
    std::string address;
  } cases[] = {
      {"https://releases.example.net/acl", "0", "https://releases.example.net/acl/downloads/update22-linux"},
      {"https://releases.example.net/acl/", "1", "https://releases.example.net/acl/downloads/update22-linuxqa"},
  };
  for (const auto& c : cases) {
    gConfig.SetConfigValue("UpdateServer", c.server);
    gConfig.SetConfigValue("QAMode", c.qa);
    // The second round posts a command, and the page must still show the same help.
    for (const char* query : {"", "cmd=check"}) {
      std::string page = Page("adminupdate", query, std::string(*query ? "action=Install" : ""));
      EXPECT_TRUE(Has(page, "<h3>Update Installation</h3>\n<a href=\"" + c.address +
                                ".tgz\" target='blank' rel='noopener noreferrer'>Latest Patch (Online)</a>\n<br/><a href=\"" +
                                c.address +
                                ".sig\" target='blank' rel='noopener noreferrer'>Patch Signature (Online)</a>\n<br/><a "
                                "href=\"" +
                                c.address + ".txt\" target='blank' rel='noopener noreferrer'>Release Notes (Online)</a>\n"))
          << page;
      EXPECT_TRUE(Has(page, "<i>" + BaseDir(nullptr) + "cgi-bin/vantrel update &lt;path-to-patchfile&gt; </i>")) << page;
    }
  }
  // The quote and bracket would end the href attribute if the setting were written out unescaped.
  gConfig.SetConfigValue("UpdateServer", "https://x.example/\"><script>");
  std::string page = Page("adminupdate", "", "");
  EXPECT_FALSE(Has(page, "<script>")) << page;
}

}  // namespace
