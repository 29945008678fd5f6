/*
 * Serves a form that takes a network name and a CSV file, and runs the import when that form is
 * posted back. A post is checked for a name, then a file, then content; the first check to fail
 * puts one error on the page and nothing is imported. Otherwise the outcome is written first. The
 * form follows in every case, so its item names must match those the handler reads.
 */
#include "pages/import/NetImporterPage.h"

#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "import/NetImporter.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The heading above a result name.
Markup ResultHeading(const char *text) {
  return Markup("<h3 id='heading'>") + text + "</h3>\n";
}

void PrintImportForm(Pages &page, const std::string &name) {
  page.Output("<form name='importform' method='post' "
              "enctype='multipart/form-data' action='" +
              Pages::cgi("netimporter") + "'>\n<div>\n");
  page.Output("<h2><label for='import_name'>Name For The Imported "
              "Network:</label></h2>\n");
  page.Output(TextField("import_name", name, 30));
  page.Output("<br/><br/>\n<h2>Select CSV File For Import:</h2>\n"
              "<input type='file' id='import_file' name='importfile' "
              "aria-label='Press to choose a file for importing'/><br/>\n");
  // An input of type button neither submits the form nor posts its value, so this hidden field
  // carries the action the handler tests for.
  page.Output(HiddenField("action", "Import"));
  page.Output("<input type='button' name='action' id='import_submit' "
              "value='Import'/>\n");
  page.Output(
      "<br/><hr/>\n<h2>Formatting:</"
      "h2>\n&lt;network&gt;,[description],[include|exclude]<br/><br/>\n"
      "<h2>Example:</h2>\n1.2.3.0/24, One Network, include<br/>\n"
      "1.2.3.4/32, Another Network, exclude<br/>\n1.1.1.1/32, A Host<br/>\n");
  page.Output("</div>\n</form>\n");
}

} // namespace

// Mesg() is read in two ways: after a success each non-empty line becomes a caption, after a
// failure the whole text is one error. The names are printed whatever ok says, so a successful
// import can still list a failed name and return true.
bool ShowNetImportResult(Pages &page, bool ok, int id,
                         const NetImporter &importer) {
  if (ok) {
    page.PushCaption("Import Successful");
    // Rows that were left out would otherwise go unnoticed; captions are
    // markup, and the lines quote the file.
    cpStringArray skipped;
    skipped.AddSplitLines(importer.Mesg());
    for (uint32_t i = 0; i < skipped.size(); ++i)
      if (*skipped.Get(i) != '\0') page.PushCaption(skipped.Get(i));
  } else {
    page.Err("Error importing network");
    page.Err(importer.Mesg());
  }
  // Both entries link to the same id; one with an empty name prints neither heading nor link.
  const struct {
    const std::string &name;
    const char *heading;
  } linked[] = {{importer.Created(), "The following network was created:"},
                {importer.Modified(), "The following network was modified:"}};
  for (const auto &result : linked) {
    if (result.name.empty())
      continue;
    page.Output(
        ResultHeading(result.heading) + Pages::Link(Pages::cgi("editnetwork", "aclid", id), result.name));
  }
  bool failed = !importer.Failed().empty();
  if (failed) page.Output(ResultHeading("The following network failed to import:") + importer.Failed());
  page.Output(
      "<h1 id='heading'>Would you like to import another network?</h1>\n");
  return failed;
}

void NetImporterPage(Request& request) {
  cpDebug("NetImporterPage");
  Pages page(request, "", nullptr);
  page.LinkScript("netimporter.js");
  page.AllNetworksBar();
  page.CurrentBar("Network Import Page", false, false);
  // Read before the action is tested, because the form shows it again even when nothing was
  // imported.
  std::string name =
      request.Post().GetItem(std::string("import_name"), std::string());
  if (request.Post().GetItem(std::string("action"), std::string()) == "Import") {
    cpDebug("Request import");
    NetImporter importer;
    cpBuffer *file = nullptr;
    if (name.empty()) {
      cpDebug("import name empty");
      // Without a name the file is not even fetched, and the null test has to come before
      // length().
      page.Err("You must specify a name for the imported network.");
    } else if ((file = request.Post().GetBinaryItem("importfile")) == nullptr) {
      page.Err("Error loading list data");
    } else if (file->length() == 0) {
      page.Err("File empty");
    } else {
      cpDebug("importing");
      int id = 0;
      bool ok = importer.ImportNetwork(id, name, *file);
      ShowNetImportResult(page, ok, id, importer);
      // A success empties the name field for the next import; a failure keeps what was typed for
      // another try.
      if (ok)
        name.clear();
    }
  }
  PrintImportForm(page, name);
}
