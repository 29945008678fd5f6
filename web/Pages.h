#ifndef VANTREL_WEB_PAGES_H
#define VANTREL_WEB_PAGES_H

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "web/Request.h"
#include "web/WebPage.h"

class AppList;
class Device;

// The page object of every templated page. A page function makes one on its
// stack, writes its HTML into it and returns; the destructor reads the
// template, fills its markers, inserts the CSRF fields, applies the branding
// and sends the page with its header and cookie lines. In background mode (an
// AJAX or SOAP answer) the body goes out alone.
class Pages : public WebPage {
 public:
  // The page of the request. An empty path means the site template under the
  // base directory; a null stream means the default page stream, or
  // std::cout when none is set.
  Pages(const Request& request, const std::string& templatePath, std::ostream* out);
  ~Pages() override;

  // The status daemon renders pages into a string stream through this.
  static void SetDefaultOutputStream(std::ostream* out);

  void SetupBackground() { mBackground = true; }
  // The request the page answers.
  const Request& GetRequest() const { return mRequest; }

  // A caption is text, escaped like an error message, or Markup.
  void PushCaption(const std::string& text) { mCaptions.PushCopy(HtmlText(text)); }
  void PushCaption(const Markup& markup) { mCaptions.PushCopy(markup.Html()); }
  std::string GetCaptionMsg();
  std::string GetErrorMsg() const;
  void Title(const char* text);
  void SetTabTitle(const std::string& text) { mTabTitle = "<!--PRODUCTNAME--> " + text; }
  void SetBodyTag(const std::string& tag) { mBodyTag = tag; }
  void ScriptExtra(const std::string& text) { mScriptExtra += text; }
  void LinkStylesheet(const std::string& file);
  void LinkScript(const std::string& file);
  void AddJavascript(const std::string& code) { mJavascript += code; }
  void AddButtonSetup(const std::string& code) { mButtonSetup += code; }
  // Makes the element "rename<id>" open the rename popup with the name filled in.
  void SetupRenameButton(std::string kind, int id, std::string name);
  // One script block in the head for all gathered scripts, and its SHA-512
  // hash source for the template's Content-Security-Policy.
  void FinishInlineJavascript();
  void CloseMiddleDiv();
  void SetCookies(const std::string& login, const std::string& session);
  // Turns the page into one whose only head extra is a refresh to the
  // address. One that could break out of the meta element is refused with an
  // error on the page instead.
  void Redirect(const Markup& url);
  void Return() { Redirect(mReturnURL); }
  // Where Return() leads: the list page by default, or the page of the last
  // row that names one.
  const Markup& ReturnURL() const { return mReturnURL; }

  // The bars that frame a page's content. A heading row closes the middle
  // area first, so rows written after the content gather below it.
  static Markup NavbarHeadingString(const MarkupCells& cells);
  void NavbarHeading(const MarkupCells& cells);
  // The search popup and the row with the search button (and Reset while a
  // search is in force).
  void NavbarSearch();
  // The page's heading: the title is text (escaped, cut to 50 characters);
  // help, prefix and suffix are markup. Opens the middle area.
  void CurrentBar(const std::string& title, bool modified, bool needsApproval, const Markup& help = Markup(),
                  const Markup& prefix = Markup(), const Markup& suffix = Markup());
  // Rows of cells, columns (at least 1) to a row, the last row filled up
  // with empty cells. Unlike a heading row it stays where it is written.
  void NavbarListing(const MarkupCells& cells, unsigned int columns);

  // Rows that lead back to a whole list of records; all but the first make
  // their list the page Return() goes to.
  void AllDevicesBar();
  void AllListsBar();
  void AllGroupsBar();
  void AllNetworksBar();
  void AllServicesBar();
  void AllSchedulesBar();
  void AllTestsBar();
  // The row of one record, after the rows above it. A record that does not
  // load writes nothing and leaves the return page as it was.
  void GroupBar(int group);
  void VirtualDeviceBar(std::string name, int device, int target);
  void DeviceBar(const Device& device);
  void DeviceBar(int device);
  void InterfaceBar(int target);
  // The rows to the place a list belongs to, by its type; -1 means none.
  void EditEntriesBar(const AppList& list, int device, int target, int group);
  // The same, then the row of the list itself.
  void EntriesPageBar(const AppList& list, int device, int target, int group);
  // The dependency browser for the list this page shows.
  void ReferencedBar(int list);
  // The row of one link to a list's revision history (url), marked when a
  // revision waits for approval; the title is the link's tooltip.
  void HistoryRow(const Markup& url, bool needsApproval, const char* title);

  // The "Add New" row with its new-name popup; the label is text.
  void NewItemBar(const std::string& label);
  // The rename popup; idField names the hidden field that carries the id.
  void EditNameDiv(const std::string& idField);
  // A name form's save was refused: its popup (the rename one when renaming)
  // opens again holding what was typed, so the user can mend it.
  void ReopenNameForm(bool renaming) { mReopenNameForm = renaming ? kReopenRename : kReopenNew; }
  void AdvancedBar();
  // The editor of a record's advanced settings text, with the defaults that
  // "Reset Defaults" puts back.
  void AdvancedDiv(const std::string& current, const std::string& defaults);
  void AccessDenied();

  // The top tabs and the sub-navigation menu, the same on every page: they
  // follow the configuration only (daemon-graphical, Link<n>, LinkName<n>).
  static std::string AddNavDiv();
  static std::string AddSubNavDiv();

  // The addresses below are Markup: link-escaped ("+" and "#" too, so that
  // each value reads back as it is), then HTML-escaped, ready for an
  // attribute.
  // "vantrel?page=" + page. The page name is the program's own.
  static Markup cgi(const char* page);
  // Element 0 is the page; then key/value pairs. The session's request token
  // never goes into a link: it would reach logs and referrers, and counts
  // only when posted.
  static Markup cgi(const cpStringArray& items);
  // The same address unescaped, for a script string, whose writer escapes it
  // for its own place.
  static std::string Address(const cpStringArray& items);
  // cgi(page, key, value[, key, value]), numbers in decimal.
  template <typename... Values>
  static Markup cgi(const char* page, const Values&... values) {
    const std::array<std::string, sizeof...(Values)> items = {ItemText(values)...};
    return LinkTo(page, items.data(), items.size());
  }
  // A file's address from its path.
  static Markup FileHref(const std::string& path);
  // A file of HTML the installation holds (the manual, the rebranded texts),
  // written with the program and shown as it is; false when unreadable.
  static bool InstalledHtml(const std::string& path, Markup& out);
  // Key/value pairs as "key=value&..." each link-escaped, not HTML-escaped:
  // for a script's request body.
  static std::string Query(const cpStringArray& pairs);
  // The request's link with its query items (env: the request's).
  static Markup Self(const CgiEnv& env);
  // The same with the key=value overrides (joined by "&") applied and the
  // named keys removed.
  static Markup SelfExcept(const CgiEnv& env, const std::string& overrides, const cpStringArray* remove = nullptr);
  static Markup SelfExcept(const CgiEnv& env, const cpStringArray& pairs, const cpStringArray* remove = nullptr);
  // <a href='url' title='title' extra>text</a>. The address and the extra
  // attributes are Markup; the title and the text are escaped. Content that
  // is an image or other markup goes in as Markup.
  static Markup Link(const Markup& url, const std::string& text, const std::string& title = "",
                     const Markup& extra = Markup());
  static Markup Link(const Markup& url, const Markup& content, const std::string& title = "",
                     const Markup& extra = Markup());

 private:
  // "vantrel?page=" + page and the key/value pairs of the items, HTML-escaped.
  static Markup LinkTo(const char* page, const std::string* items, size_t count);
  static std::string ItemText(const char* text) { return text; }
  static std::string ItemText(const std::string& text) { return text; }
  static std::string ItemText(int value) { return cpString(value); }
  static std::string ItemText(unsigned int value) { return cpString(value); }
  static std::ostream& ChooseStream(std::ostream* out);
  // One heading row of one link, its text escaped.
  void LinkRow(const Markup& url, const std::string& text);
  // The same to the page, which becomes the return page.
  void ReturnRow(const char* page, const char* text);
  // A record's row: its icon and escaped name, linked to its setup page.
  void RecordRow(const Markup& url, const char* icon, const std::string& name, const char* title);
  void CloseBottomNav();
  // Fills the template's markers, the product name and the forms' token
  // field in one pass over the page. The body moves into the text: the page
  // is sent right after.
  void FillMarkers(std::string& text, const std::string& formField);

  Request mRequest;
  std::string mTemplatePath;
  std::string mTitle;
  std::string mTabTitle = "<!--PRODUCTNAME-->";
  std::string mScriptExtra;
  std::string mScriptHash;
  std::string mBodyTag = "<body>";
  std::string mJavascript;
  std::string mButtonSetup;
  cpStringArray mCaptions;
  bool mMiddleOpen = false;
  bool mCurrentBarShown = false;
  bool mBottomNavOpen = false;
  bool mBackground = false;
  enum { kReopenNone, kReopenNew, kReopenRename } mReopenNameForm = kReopenNone;
  Markup mReturnURL;
};

// Links to this request with a few of its query items set anew, for a page
// that makes one or more a row: the request's items are read, escaped and
// joined once, each link then costs its own values. To(values) is the link
// Pages::SelfExcept(env, "key=value&...", remove) makes, keys in the given order.
class SelfLinks {
 public:
  // keys: names distinct even ignoring case.
  SelfLinks(const CgiEnv& env, std::vector<std::string> keys, const cpStringArray* remove = nullptr);
  // One value for each key.
  Markup To(const std::vector<std::string>& values) const;

 private:
  // Links set at most this many keys the fast way.
  static constexpr size_t kMostKeys = 4;
  // The items after the changed keys (a bit for each key), HTML-escaped and
  // joined by "&"; made when a link first needs them.
  const std::string& Rest(unsigned changed) const;

  const CgiEnv* mEnv;
  std::vector<std::string> mKeys;
  std::vector<std::string> mLines;  // the request's items, link-escaped
  cpStringArray mRemove;
  // The escaped value of each key's first item in the request, or none.
  std::vector<std::optional<std::string>> mCurrent;
  mutable std::vector<std::optional<std::string>> mRests;
  bool mPlainKeys = true;
};

// Local times of the request follow the user's "Timezone" setting; an empty
// setting leaves TZ as the process had it.
void SetUserTimezone(const Request& request);

#endif
