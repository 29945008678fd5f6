/*
 * Writes the editor's popups and the script that brings the page to life in the browser. The
 * popups are drawn hidden or shown by scripts, and the insert forms get their position from the
 * link that was clicked. The script text collected while the rows were drawn is wrapped into one
 * function, loadit, which also makes the entry list sortable.
 */
#include "pages/lists/EditACLPopups.h"

#include <string>

#include "base/cpStringTable.h"
#include "pages/lists/EditACEDiv.h"
#include "pages/lists/ListChooser.h"
#include "pages/lists/WholeNumber.h"
#include "records/AppList.h"
#include "web/CgiEnv.h"
#include "web/Pages.h"
#include "web/Request.h"

void EntryPopupDivs(Request& request, AppList& list, Pages& page) {
  const std::string action = request.Env().GetGetItem("action", "");
  const bool edit = action == "editace";
  const bool except = action == "except";
  if (edit || except) {
    long entry = -1;
    // Text that is no whole number, or one outside -1 to INT32_MAX, becomes -1, so the cast below
    // cannot wrap: 3000000000 gives -1, not some other entry.
    if (!ReadWholeNumber(request.Env().GetGetItem("entry", ""), entry) || entry < -1 || entry > INT32_MAX) entry = -1;
    EditACEDiv(request, page, list, edit, except, static_cast<int>(entry));
  }
  EditACEDiv(request, page, list, false, false, -1);
}

void InsertSublistDiv(AppList& list, Pages& page, const ListChoices& choices) {
  page.Output("<div id='insertsublistdiv' class='popupdivclass' >\n<form action='" +
              Pages::SelfExcept(page.GetRequest().Env(), "page=editacl&entry=&action=") +
              "' method='post' name='sublistform' >\n<h2>Select Sublist to Insert</h2>\n" +
              ListChoicesSearch(choices, "mSublist") + "<select name='mSublist'>");
  // The value -1 stands for no choice and is preselected; insertsubindex likewise starts at -1
  // until a link's click stores a position through setInsIdx.
  page.PrintOption(-1, "(Select List to insert)", -1, 30);
  PrintListChoices(page, choices, -1);
  page.Output(Markup("</select>\n<input type='hidden' name='insertsubindex' id='insertsubindex' value='-1' />\n"
                     "<input type='hidden' name='listversion' value='") +
              list.ChangeVersion() +
              "' />\n<input type='submit' name='action' value='Insert Sublist' />\n"
              "<input type='button' id='CancelInsertSublistButton' value='Cancel' />\n</form>\n</div>\n");
}

void EditACLScripts(Pages& page, AppList& list, const std::string& script, bool writable) {
  for (const char* file : {"popup.js", "hxajax.js", "icmp.js", "dragsort.js", "editacl.js"}) page.LinkScript(file);
  std::string code =
      "\nvar dragsort = ToolMan.dragsort();\nvar junkdrawer = ToolMan.junkdrawer();\n"
      "function loadit()\n{\n\tdragsort.makeListSortable(document.getElementById('entrylist'), verticalOnly, "
      "saveOrder);\n\tjunkdrawer.saveListOrderToField('entrylist', 'listorder', '');\n";
  // Without write right the two buttons are not on the page. Setting disabled on a missing element
  // would throw and end loadit before the bindings below are made.
  if (writable && !list.Dirty()) {
    code +=
        "\tdocument.getElementById('savelist').disabled = true;\n"
        "\tdocument.getElementById('Apply').disabled = true;\n";
  }
  // The rows' bindings are tens of kilobytes: joined onto the code, not
  // copied into a text of their own first.
  code.reserve(code.size() + script.size() + 1024);
  // The body of loadit is still open here, so the bindings run when loadit is called; the brace
  // that starts the next text closes it.
  code += script;
  // After a drag, saveOrder puts the new order into the hidden listorder field, which
  // ReorderAction reads at the next post of that form.
  code += "}\nfunction verticalOnly(item)\n{\n\titem.toolManDragGroup.verticalOnly();\n}\n"
          "function saveOrder(item)\n{\n\titem.toolManDragGroup.register('dragend', function()\n\t{\n"
          "\t\tdocument.forms['entrylistactionsform'].elements['listorder'].value = "
          "junkdrawer.serializeList(document.getElementById('entrylist'));\n\t});\n}\n"
          "function updatestyle()\n{\n\tchangecss('.useless', 'background', 'white');\n}\n"
          "function setInsIdx(field, id)\n{\n\tvar elem = document.getElementById(field);\n"
          "\tif (elem) elem.value = id;\n}\n"
          "function setFields(custom, named)\n{\n\tvar menu = document.getElementsByName(named)[0];\n"
          "\tvar input = document.getElementById(custom);\n\tif (!menu || !input) return;\n"
          "\tvar text = menu.options[menu.selectedIndex].text;\n\tinput.value = text == '(None)' ? ' ' : text;\n}\n";
  page.AddJavascript(code);
  page.AddButtonSetup("loadit();\n");
}
