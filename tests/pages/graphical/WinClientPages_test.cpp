/*
 * Drives the pages loadwinclient and savewinclient with whole requests and unpacks the binary
 * answer that follows their header. A download is a packed array of six elements: a message, the
 * list, the coordinates and three tables. An upload packs a list and coordinates alike, travels as
 * hex in graphicaldata and is answered by a single message element. Where stored data matters, a
 * test calls StoreScene first, since GraphicalList needs the group to exist, then compares the
 * text from StoredComments before and after its requests.
 */
#include "pages/graphical/WinClientPages.h"

#include <gtest/gtest.h>

#include "acl/ACLList.h"
#include "acl/AclXml.h"
#include "auth/WebLogin.h"
#include "base/cpBufferArray.h"
#include "base/cpStringTable.h"
#include "records/AppList.h"
#include "records/Group.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/base/XmlLibraryEnvironment.h"
#include "tests/pages/graphical/GraphicalPageTest.h"
#include "tests/base/ResultAssert.h"
#include "web/Request.h"

namespace {

// The initializer registers the environment before main runs the tests; GoogleTest owns the
// object, so it is not deleted here.
const ::testing::Environment* const gXmlLibrary = ::testing::AddGlobalTestEnvironment(new XmlLibraryEnvironment);

// Kept as an array, not a pointer, because Elements takes its length with sizeof.
const char kHeaderEnd[] = "filename=exported.acl\n\n";

// A rule is the notes text of a comment-only entry, so StoredComments shows it ending in ";".
void PushRule(ACLList& list, const std::string& text) {
  ACLEntry* comment = new ACLEntry;
  comment->SetCommentOnly(true);
  comment->SetNotes(text);
  list.Push(comment);
}

class WinClientTest : public GraphicalPageRequests {
 protected:
  // The packed elements of an exchange answer.
  static bool Elements(const std::string& answer, cpBufferArray& elements) {
    const size_t at = answer.find(kHeaderEnd);
    EXPECT_NE(at, std::string::npos) << answer;
    // EXPECT_NE does not end the function. Without this return, npos plus the marker's 23
    // characters would wrap to 22 and the body would start inside the header.
    if (at == std::string::npos) return false;
    const std::string body = answer.substr(at + sizeof kHeaderEnd - 1);
    return elements.Unpack(reinterpret_cast<const unsigned char*>(body.data()), static_cast<uint32_t>(body.size()));
  }
  static std::string Text(const cpBufferArray& elements, uint32_t i) {
    const cpBuffer* element = elements.GetBuffer(i);
    return element == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(element->data()), element->length());
  }
  // The order is fixed: list first, coordinates second, matching elements 1 and 2 of a download,
  // so these can be passed straight back. Hex digits need no escaping in the form body.
  static std::string Upload(const cpBuffer& listBytes, const cpBuffer& coordBytes) {
    cpBufferArray upload;
    upload.PushCopy(listBytes);
    upload.PushCopy(coordBytes);
    cpBuffer packed;
    EXPECT_TRUE(upload.Pack(packed));
    std::string hex;
    packed.ToHex(hex);
    return Request("page=savewinclient", "graphicaldata=" + hex + "&csrf_token=" + kToken);
  }
  // The one message of an upload's answer, or "<bad answer>".
  static std::string UploadMessage(const std::string& answer) {
    cpBufferArray elements;
    // An accepted upload also has one element, with empty text, so "" means stored while a
    // malformed answer can't be mistaken for it.
    if (!Elements(answer, elements) || elements.size() != 1) return "<bad answer>";
    return Text(elements, 0);
  }
  static std::string StoredComments(int listId) {
    AppList stored;
    EXPECT_TRUE(Succeeded(stored.LoadNormal(listId)));
    std::string comments;
    // Entries are joined in list order with their kind as the terminator: a comment-only "a"
    // followed by an ordinary entry noted "b" gives "a;b+". A change of order, text or kind
    // therefore shows in one string comparison.
    for (const ACLEntry* entry = stored.GetList(); entry != nullptr; entry = entry->Next())
      comments += std::string(entry->Notes()) + (entry->CommentOnly() ? ";" : "+");
    return comments;
  }
  static int GraphicalList() {
    // std::stoi throws on text without a number, so call this only once the group is stored.
    return std::stoi(Query("SELECT mList FROM groups WHERE mName = 'Auto-Generated-Rules'"));
  }
  // A network with one rule, a service, a device and one stored flow.
  void StoreScene() {
    // The lists and the device are saved first because the rule text and the coordinate key are
    // built from their ids: network 7 and device 9 give "rule,N7,D9,Routes" and "NX7". No rule
    // names the service.
    mNetwork = SavedList(ACLListNetwork, "lan");
    mService = SavedList(ACLListService, "web");
    mDevice = Insert("devices", "mName, mAddress, mType", "'edge', '10.0.0.5', 3");
    ACLList list;
    PushRule(list, "rule,N" + mNetwork + ",D" + mDevice + ",Routes");
    cpConfig coords;
    coords.SetConfigValue("NX" + mNetwork, 0.25);
    ASSERT_TRUE(SaveGraphicalData(list, coords));
  }
  // A stored network or service list of one entry; its id.
  static std::string SavedList(ACLListType type, const char* name) {
    AppList list;
    list.SetListType(type);
    list.SetComment(name);
    list.Push(new ACLEntry);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return std::to_string(list.ID());
  }
  std::string mNetwork, mService, mDevice;
};

TEST_F(WinClientTest, SwitchedOffBothPagesAnswerTheSamePageAndTouchNothing) {
  gConfig.SetConfigValue("daemon-graphical", "no");
  for (const char* page : {"loadwinclient", "savewinclient"}) {
    // Only savewinclient starts with "s", so only it gets a token; the answer is then due to the
    // switch, not to a missing token.
    const std::string answer = Request(std::string("page=") + page, page[0] == 's' ? std::string("csrf_token=") + kToken : "");
    EXPECT_NE(answer.find("BODY:Administratively Turned Off"), std::string::npos) << page << answer;
    EXPECT_EQ(answer.find("exported.acl"), std::string::npos) << page;
  }
  EXPECT_FALSE(cpFileExists(GraphicalCoordsPath()));
  EXPECT_EQ(Query("SELECT count(*) FROM groups"), "0");
}

TEST_F(WinClientTest, AFreshDownloadCreatesTheGroupAndSendsOnlyItsId) {
  cpBufferArray elements;
  ASSERT_TRUE(Elements(Request("page=loadwinclient", ""), elements));
  // Fatal, because the elements are dereferenced by index below.
  ASSERT_EQ(elements.size(), 6u);
  EXPECT_EQ(Text(elements, 0), "");
  ACLList list;
  // Zero means the list could not be read; a list without entries still reads as nonzero, hence
  // the separate check for null.
  ASSERT_NE(list.ReadFromBuffer(*elements.GetBuffer(1)), 0u);
  EXPECT_EQ(list.GetList(), nullptr);
  cpStringArray coords;
  ASSERT_TRUE(coords.Unpack(*elements.GetBuffer(2)));
  ASSERT_EQ(coords.size(), 1u);
  EXPECT_EQ(std::string(coords.Get(0)), "autoGroup=" + Query("SELECT id FROM groups"));
  // The three tables are present and unpack even when they have no rows.
  for (uint32_t i = 3; i < 6; ++i) {
    cpStringTable table;
    EXPECT_TRUE(table.Unpack(*elements.GetBuffer(i))) << i;
    EXPECT_EQ(table.Height(), 0u) << i;
  }
}

TEST_F(WinClientTest, TheDownloadUploadedUnchangedStoresTheSameScene) {
  StoreScene();
  cpBufferArray elements;
  ASSERT_TRUE(Elements(Request("page=loadwinclient", ""), elements));
  ASSERT_EQ(elements.size(), 6u);
  ACLList list;
  ASSERT_NE(list.ReadFromBuffer(*elements.GetBuffer(1)), 0u);
  EXPECT_EQ(list.Networks().size(), 1u);  // every network list travels along
  EXPECT_EQ(list.Services().size(), 1u);
  cpStringTable devices;
  ASSERT_TRUE(devices.Unpack(*elements.GetBuffer(4)));
  ASSERT_EQ(devices.Height(), 1u);
  EXPECT_STREQ(devices.Get(3, 0), "10.0.0.5");
  // Taken after the download and before the upload, so it is the text the unchanged upload must
  // reproduce.
  const std::string before = StoredComments(GraphicalList());

  EXPECT_EQ(UploadMessage(Upload(*elements.GetBuffer(1), *elements.GetBuffer(2))), "");
  EXPECT_EQ(StoredComments(GraphicalList()), before);
  cpConfig coords;
  ReadGraphicalCoords(coords);
  // The fallback 0.0 differs from the stored 0.25, so a lost coordinate fails here.
  EXPECT_DOUBLE_EQ(coords.GetConfigValue("NX" + mNetwork, 0.0), 0.25);

  // The XML list form is read like the binary one.
  ACLList changed;
  // Device and network are swapped against the stored rule, so an upload that was answered "" but
  // not stored would be noticed.
  PushRule(changed, "rule,D" + mDevice + ",N" + mNetwork + ",Routes");
  std::string xml;
  ASSERT_TRUE(AclXml().Write(xml, changed, -1, 0));
  cpBuffer xmlBytes;
  xmlBytes.assign(xml.data(), static_cast<uint32_t>(xml.size()));
  EXPECT_EQ(UploadMessage(Upload(xmlBytes, *elements.GetBuffer(2))), "");
  EXPECT_EQ(StoredComments(GraphicalList()), "rule,D" + mDevice + ",N" + mNetwork + ",Routes;");
}

TEST_F(WinClientTest, UploadsThatDoNotParseAreRefused) {
  StoreScene();
  const std::string before = StoredComments(GraphicalList());
  cpBuffer notAList;
  notAList.assign("nonsense", 8);
  cpStringArray coords;
  coords.PushCopy("autoGroup=1");
  cpBuffer coordBytes;
  ASSERT_TRUE(coords.Pack(coordBytes));
  const std::string token = std::string("csrf_token=") + kToken;
  // No field, an empty field, text that is not hex, and a well-formed package whose list is
  // nonsense. All four requests run while the braced list is built, before the first answer is
  // checked, and each carries the token so that parsing is what refuses them.
  for (const std::string& answer :
       {Request("page=savewinclient", token), Request("page=savewinclient", "graphicaldata=&" + token),
        Request("page=savewinclient", "graphicaldata=zz0102&" + token), Upload(notAList, coordBytes)})
    EXPECT_EQ(UploadMessage(answer), "Posted data could not be parsed");
  EXPECT_EQ(StoredComments(GraphicalList()), before);
}

// The upload names its group through its coordinates: the stored ones
// decide, so no other group's list can be replaced.
TEST_F(WinClientTest, AnUploadStoresIntoTheGraphicalGroupOnlyAndNeedsTheWriteRight) {
  StoreScene();
  Group other;
  other.SetName("firewall-rules");
  ASSERT_TRUE(Succeeded(other.Save()));
  const std::string otherBefore = StoredComments(other.List());
  ACLList upload;
  // Names the network twice, unlike the scene's rule, so the stored text tells whether this upload
  // arrived.
  PushRule(upload, "rule,N" + mNetwork + ",N" + mNetwork + ",Routes");
  cpBuffer listBytes;
  ASSERT_TRUE(upload.WriteToBufferV7(listBytes, true));
  cpConfig coords;
  // Points the upload at the other group, whose list must stay as it was.
  coords.SetConfigValue("autoGroup", other.ID());
  cpBuffer coordBytes;
  ASSERT_TRUE(coords.Pack(coordBytes));

  // The same bytes are sent under both grants, so the write right alone decides between refusal
  // and storing.
  Grant({"read acl"});
  EXPECT_NE(Upload(listBytes, coordBytes).find(AccessDeniedMessage()), std::string::npos);
  Grant({"read acl", "write acl"});
  EXPECT_EQ(UploadMessage(Upload(listBytes, coordBytes)), "");
  EXPECT_EQ(StoredComments(other.List()), otherBefore);
  EXPECT_EQ(StoredComments(GraphicalList()), "rule,N" + mNetwork + ",N" + mNetwork + ",Routes;");
  cpConfig stored;
  ReadGraphicalCoords(stored);
  // The stored autoGroup must be the graphical group's own id, not the uploaded one; the fallback
  // -1 exposes a missing entry.
  EXPECT_EQ(Query("SELECT id FROM groups WHERE mName = 'Auto-Generated-Rules'"),
            std::to_string(stored.GetConfigValue("autoGroup", -1)));
}

// Without a login neither page hands out the scene or takes an upload: a
// desktop client is answered the plain error, never the login form.
TEST_F(WinClientTest, WithoutALoginBothPagesAnswerThePlainErrorAndChangeNothing) {
  StoreScene();
  const std::string before = StoredComments(GraphicalList());
  // DispatchPage looks pages up by name among the joined rows; ClearPageRows takes them out again
  // after the loop.
  ASSERT_TRUE(JoinPageRows(GraphicalPageRows()));
  for (const char* page : {"loadwinclient", "savewinclient"}) {
    const std::string answer = CapturingStdout([page] {
      // The request is put together by hand instead of through Request. CgiRequest takes no
      // arguments, so the global environment and post data are filled and the login reset before
      // it is called.
      cpStringArray environment;
      environment.PushCopy((std::string("QUERY_STRING=page=") + page).c_str());
      environment.PushCopy("REQUEST_METHOD=POST");
      gCgiEnv.Parse(environment);
      gCgiPost.ParseString("graphicaldata=00");
      WebLogin::Current().Reset();
      CgiPage::ResetProcessHeader();
      ::Request request = CgiRequest();
      DispatchPage(request, page);
    });
    EXPECT_NE(answer.find("Error loading page"), std::string::npos) << page << ": " << answer;
    EXPECT_EQ(answer.find("exported.acl"), std::string::npos) << page;
  }
  ClearPageRows();
  EXPECT_EQ(StoredComments(GraphicalList()), before);
}

}  // namespace
