/*
 * Parses request bodies with CgiPost and checks the items, uploads and raw data it then offers.
 * Bodies come from strings, from files or from standard input, and are URL-encoded or multipart;
 * Multipart builds the latter from Part values. The content type, if set before parsing, decides
 * the encoding, otherwise the start of the body does. The limits on size and item count are read
 * from the shared gConfig, so tests that set one remove it again at their end.
 */
#include "web/CgiPost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/cpConfig.h"
#include "base/cpNumberArray.h"
#include "tests/base/TempDir.h"
#include "tests/web/WebTest.h"

namespace {

// This is the delimiter as it stands in the body, leading dashes included. Tests that set no
// content type rely on those dashes to have the body read as multipart.
const char kBoundary[] = "-----------------------------9051914041544843365972754266";

// A multipart body with the given line end; each part is its header lines
// (after the disposition's "form-data") and its content.
struct Part {
  // Appended directly after "form-data", so it begins with "; ". It may hold a line end and
  // further header lines, as the upload with a Content-Type does.
  std::string params;
  std::string content;
};

// The line end written after the content belongs to the delimiter that follows, not to the
// content. Content "zz\r\n" is therefore followed by two line ends, and the parser must take away
// just the last one.
std::string Multipart(const std::vector<Part>& parts, const std::string& eol,
                      const std::string& delimiter = kBoundary) {
  std::string body;
  for (const Part& part : parts) {
    body += delimiter + eol + "Content-Disposition: form-data" + part.params + eol + eol + part.content + eol;
  }
  return body + delimiter + "--" + eol;
}

// The default marks a missing item, so that it differs from one posted with an empty value.
std::string Item(CgiPost& post, const char* name) { return post.GetItem(name, "<absent>"); }

// A piece without "=" makes no item, whereas "b=" makes an empty one. Names are decoded and match
// in either case, and the first of several wins: FOO=first beats foo=second. An escape without hex
// digits, such as %zz, reads as a blank, and items behind a NUL are not found.
TEST(CgiPostTest, UrlEncodedItems) {
  const struct {
    std::string body;
    const char* name;
    const char* expected;
  } cases[] = {
      {"a=1&b=&c&d=x%3Dy", "a", "1"},
      {"a=1&b=&c&d=x%3Dy", "b", ""},
      {"a=1&b=&c&d=x%3Dy", "c", "<absent>"},
      {"a=1&b=&c&d=x%3Dy", "d", "x=y"},
      // A raw line break is removed before splitting, an encoded one survives.
      {"note=one\r\ntwo&x=1", "note", "onetwo"},
      {"note=one\ntwo", "note", "onetwo"},
      {"note=one%0Atwo", "note", "one\ntwo"},
      {"FOO=first&foo=second", "foo", "first"},
      {"my+name=a+b&%41=%zz", "my name", "a b"},
      {"%41=%zz", "a", " "},
      {std::string("a=1\0b=2", 7), "b", "<absent>"},
  };
  for (const auto& c : cases) {
    CgiPost post;
    post.ParseString(c.body);
    EXPECT_EQ(Item(post, c.name), c.expected) << c.body << " / " << c.name;
  }
}

// A client picks its own boundary and names it in the content type: a
// browser's dashes, python-requests' bare hex, a quoted one with a preamble
// before the first part. The type decides, whatever the body starts with.
TEST(CgiPostTest, MultipartIsSplitAtTheBoundaryTheContentTypeNames) {
  // The delimiter in the body is the named boundary with two more dashes in front: ----WebKit...
  // in the type becomes ------WebKit... in the body. The last row mixes the case of the type and
  // puts another parameter before a quoted boundary.
  const struct {
    const char* contentType;
    std::string delimiter;
    std::string preamble;
  } cases[] = {
      {"multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW", "------WebKitFormBoundary7MA4YWxkTrZu0gW",
       ""},
      {"multipart/form-data; boundary=0d4f0a0b84a6f1c6b5c2b9d1e38a7f21", "--0d4f0a0b84a6f1c6b5c2b9d1e38a7f21", ""},
      {"Multipart/Form-Data; charset=utf-8; boundary=\"a b:c\"", "--a b:c", "ignored preamble\r\n"},
  };
  for (const auto& c : cases) {
    CgiPost post;
    post.SetContentType(c.contentType);
    // The file content has a line of three dashes that is not the delimiter; splitting there would
    // cut the upload short.
    post.ParseString(c.preamble + Multipart({{"; name=\"csrf_token\"", "t0k"},
                                             {"; name=\"importfile\"; filename=\"r.cfg\"", "hostname r1\r\n---\r\n"}},
                                            "\r\n", c.delimiter));
    EXPECT_STREQ("t0k", post.GetItem("csrf_token", "")) << c.contentType;
    cpBuffer file;
    ASSERT_TRUE(post.GetBinaryItem(file, "importfile")) << c.contentType;
    EXPECT_EQ("hostname r1\r\n---\r\n", std::string(file.c_str(), file.length())) << c.contentType;
    EXPECT_STREQ("r.cfg", post.GetItem("importfile.filename", "")) << c.contentType;
  }
  // A URL-encoded body is read as such even when it starts like a boundary.
  CgiPost encoded;
  encoded.SetContentType("application/x-www-form-urlencoded");
  encoded.ParseString("---a=1&b=2");
  EXPECT_STREQ("1", encoded.GetItem("---a", ""));
  EXPECT_STREQ("2", encoded.GetItem("b", ""));
  // Without a boundary parameter there are no parts to find.
  CgiPost unbounded;
  unbounded.SetContentType("multipart/form-data");
  unbounded.ParseString(Multipart({{"; name=\"a\"", "1"}}, "\r\n"));
  EXPECT_STREQ("none", unbounded.GetItem("a", "none"));
}

TEST(CgiPostTest, CheckBoxesAndTypedLookups) {
  CgiPost post;
  post.ParseString("a=on&b=On&c=ON&d=yes&e=&n=3&n=x&n=-4");
  // A box counts as checked when its value is "on" in any case; "yes", an empty value and a
  // missing item do not.
  for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(post.ItemChecked(name)) << name;
  for (const char* name : {"d", "e", "missing"}) EXPECT_FALSE(post.ItemChecked(name)) << name;
  EXPECT_EQ(post.GetItem("n", 9), 3);
  EXPECT_EQ(post.GetItem(std::string("missing"), 9), 9);
  EXPECT_EQ(post.GetItem(std::string("a"), std::string("dflt")), "on");
  EXPECT_TRUE(post.HasKey("E"));
  EXPECT_FALSE(post.HasKey("missing"));

  cpStringArray texts;
  EXPECT_TRUE(post.GetItems(texts, "N"));
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_STREQ(texts[1], "x");
  cpNumberArray numbers;
  // The text lookup above returns all three values, the numeric one leaves out those that are no
  // number, so positions in the two lists need not match.
  EXPECT_TRUE(post.GetItems(numbers, "n"));
  ASSERT_EQ(numbers.size(), 2u);  // x is no number
  EXPECT_EQ(numbers.Get(1), -4);
  EXPECT_FALSE(post.GetItems(numbers, "none"));
}

TEST(CgiPostTest, PairsAppendedByACallerAreFoundAsPosted) {
  CgiPost post;
  post.ParseString("a=1");
  // The string data is a flat list of names and values in turn, so a caller must push the name
  // first and its value right after. Such a pair has no binary content.
  post.GetStringData().PushCopy("password");
  post.GetStringData().PushCopy("secret");
  EXPECT_EQ(Item(post, "password"), "secret");
  EXPECT_EQ(post.GetBinaryItem("password"), nullptr);
}

TEST(CgiPostTest, MultipartBinaryPartKeepsItsExactBytes) {
  // Both kinds of line end are tried with content that holds NULs and itself ends in \r\n, which
  // must survive in either mode.
  for (const std::string eol : {"\r\n", "\n"}) {
    const std::string bytes("\x01\x00\x02\xff\x00zz\r\n", 9);
    CgiPost post;
    post.ParseString(Multipart({{"; name=\"blob\"; filename=\"b.bin\"", bytes}, {"; name=\"after\"", "text"}}, eol));
    // Content with NULs cannot be handed out as a C string, so the text lookup gives this fixed
    // text and the bytes come from GetBinaryItem.
    EXPECT_EQ(Item(post, "blob"), "BINARY DATA");
    cpBuffer* content = post.GetBinaryItem("BLOB");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(std::string(content->c_str(), content->length()), bytes);
    EXPECT_EQ(Item(post, "blob.filename"), "b.bin");
    EXPECT_EQ(Item(post, "after"), "text");

    unsigned char* data = nullptr;
    unsigned size = 0;
    ASSERT_TRUE(post.GetBinaryItem("blob", data, size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), bytes);
    cpBuffer copy;
    ASSERT_TRUE(post.GetBinaryItem(copy, "blob"));
    EXPECT_EQ(copy.length(), bytes.size());
    // The file name is a text item beside the upload and has no binary content of its own.
    EXPECT_FALSE(post.GetBinaryItem(copy, "blob.filename"));
  }
}

TEST(CgiPostTest, BinaryContentStartingWithNulIsKept) {
  const std::string bytes("\x00\x00", 2);
  CgiPost post;
  // The part has no filename: its bytes are kept even so, and the leading NUL must not make the
  // content pass for empty.
  post.ParseString(Multipart({{"; name=\"z\"", bytes}}, "\r\n"));
  cpBuffer* content = post.GetBinaryItem("z");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(std::string(content->c_str(), content->length()), bytes);
}

TEST(CgiPostTest, EachUploadAnswersItsOwnContent) {
  CgiPost post;
  // Header values may stand in double or single quotes, and a second header line after the
  // disposition does no harm. Uploads of plain text can be read both as text and as binary.
  post.ParseString(Multipart({{"; name=\"first\"; filename=\"one.txt\"\r\nContent-Type: text/plain", "alpha"},
                              {"; name='second'; filename='two.cfg'", "beta\r\nline"},
                              {"; name=\"csrf_token\"", "abc"}},
                             "\r\n"));
  ASSERT_NE(post.GetBinaryItem("first"), nullptr);
  EXPECT_STREQ(post.GetBinaryItem("first")->c_str(), "alpha");
  ASSERT_NE(post.GetBinaryItem("second"), nullptr);
  EXPECT_STREQ(post.GetBinaryItem("second")->c_str(), "beta\r\nline");
  EXPECT_EQ(Item(post, "first.filename"), "one.txt");
  EXPECT_EQ(Item(post, "second.filename"), "two.cfg");
  EXPECT_EQ(Item(post, "second"), "beta\r\nline");
  EXPECT_EQ(Item(post, "csrf_token"), "abc");
  // Five pairs of name and value: the two uploads with a .filename item each, and csrf_token,
  // which gets none.
  EXPECT_EQ(post.GetStringData().size(), 10u);
}

// A part is dropped when no delimiter follows it or no blank line ends its header. One without a
// name is skipped, and the parts after it are still read.
TEST(CgiPostTest, MalformedMultipartYieldsOnlyThePartsThatPass) {
  const struct {
    std::string body;
    const char* name;
    const char* expected;
  } cases[] = {
      // Empty content: kept in CRLF mode, too short in LF mode.
      {Multipart({{"; name=\"e\"", ""}}, "\r\n"), "e", ""},
      {Multipart({{"; name=\"e\"", ""}}, "\n"), "e", "<absent>"},
      {"-----only one line", "x", "<absent>"},
      {"---b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nv\r\n", "x", "<absent>"},
      {"---b\r\nContent-Disposition: form-data; name=\"x\"\r\nno blank line\r\n---b--\r\n", "x", "<absent>"},
      {Multipart({{"; filename=\"noname\"", "v"}, {"; name=\"ok\"", "w"}}, "\r\n"), "ok", "w"},
      {Multipart({{"; name=\"\"", "v"}}, "\r\n"), ".filename", "<absent>"},
  };
  for (const auto& c : cases) {
    CgiPost post;
    post.ParseString(c.body);
    EXPECT_EQ(Item(post, c.name), c.expected) << c.body;
  }
}

class CgiPostFileTest : public TempDirTest {
 protected:
  // Written in binary mode so that the file holds the body byte for byte, then named by the path
  // Parse takes.
  std::string WriteBody(const std::string& name, const std::string& body) {
    std::string path = Path(name);
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(body.data(), 1, body.size(), file);
    fclose(file);
    return path;
  }
};

TEST_F(CgiPostFileTest, ParseOfAFileAfterStandardInputDoesNothingReParseReads) {
  std::string stdinBody = WriteBody("stdin", "from=stdin");
  std::string fileBody = WriteBody("file", "from=file");
  StdoutOfChild([&] {
    ASSERT_NE(freopen(stdinBody.c_str(), "rb", stdin), nullptr);
    CgiPost post;
    EXPECT_EQ(Item(post, "from"), "stdin");  // the first lookup reads standard input
    // Once the object is parsed, Parse leaves it alone; ReParse throws the old items away and
    // reads the new source, and PostData follows it.
    post.Parse(fileBody.c_str());
    EXPECT_EQ(Item(post, "from"), "stdin");
    post.ReParse(fileBody.c_str());
    EXPECT_EQ(Item(post, "from"), "file");
    EXPECT_EQ(post.PostData(), "from=file");
  });
}

TEST_F(CgiPostFileTest, AnUnreadableFileLeavesTheObjectParsedAndEmpty) {
  CgiPost post;
  post.Parse(Path("missing").c_str());
  // Had the failed Parse left the object unparsed, this lookup would go on to read standard input.
  EXPECT_EQ(Item(post, "a"), "<absent>");
  EXPECT_EQ(post.PostData(), "");
}

TEST_F(CgiPostFileTest, ABodyOverMaxPostSizeParsesAsEmpty) {
  // The limit is inclusive: "a=12345678" has 10 bytes and passes, one more digit makes 11 and is
  // refused.
  gConfig.SetConfigValue("MaxPostSize", "10");
  const struct {
    std::string body;
    bool tooLarge;
  } cases[] = {{"a=12345678", false}, {"a=123456789", true}};
  for (const auto& c : cases) {
    CgiPost post;
    post.Parse(WriteBody("body", c.body).c_str());
    EXPECT_EQ(post.TooLarge(), c.tooLarge) << c.body;
    EXPECT_EQ(Item(post, "a"), c.tooLarge ? "<absent>" : c.body.substr(2)) << c.body;
    EXPECT_EQ(post.GetRawPostData().length(), c.tooLarge ? 0u : c.body.size());
    // ParseString is not held to the size limit, and it clears the mark left by the refused file.
    post.ParseString(c.body);
    EXPECT_FALSE(post.TooLarge());
  }
  // gConfig is shared by the tests, so a limit left behind would apply to later bodies.
  gConfig.RemoveKey("MaxPostSize");
}

std::string Repeated(const std::string& piece, int count, const char* separator = "&") {
  std::string text;
  // The separator goes before each piece but the first: "a=1" three times gives "a=1&a=1&a=1".
  for (int i = 0; i < count; ++i) text += (i ? separator : "") + piece;
  return text;
}

// A body of more items than MaxRequestItems parses as empty and says so, in
// both encodings, however the items are made (plain pieces, pieces without
// "=", multipart parts, or the parameters of one part's header).
TEST(CgiPostTest, ABodyOfMoreItemsThanTheLimitParsesAsEmpty) {
  gConfig.SetConfigValue("MaxRequestItems", "4");
  // Each part carries a single parameter, its name, so four parts reach the limit of 4 exactly and
  // five pass it.
  std::vector<Part> four(4, Part{"; name=\"p\"", "v"});
  std::vector<Part> five(5, Part{"; name=\"p\"", "v"});
  const struct {
    const char* what;
    std::string body;
    bool tooLarge;
  } cases[] = {
      {"four items", Repeated("a=1", 4), false},
      {"five items", Repeated("a=1", 5), true},
      {"five pieces without a value", Repeated("a", 5), true},
      {"four parts", Multipart(four, "\r\n"), false},
      {"five parts", Multipart(five, "\r\n"), true},
      {"one part with four header parameters", Multipart({{"; name=\"p\"; b=1; c=2; d=3; e=4", "v"}}, "\r\n"), true},
  };
  for (const auto& c : cases) {
    CgiPost post;
    post.ParseString(c.body);
    EXPECT_EQ(post.TooLarge(), c.tooLarge) << c.what;
    // The first character tells the encodings apart: URL-encoded rows start with "a", multipart
    // ones with a dash. That picks both the name to look up and the value to expect.
    EXPECT_EQ(Item(post, c.body[0] == 'a' ? "a" : "p"), c.tooLarge ? "<absent>" : c.body.substr(0, 1) == "a" ? "1" : "v")
        << c.what;
    if (c.tooLarge) { EXPECT_EQ(post.GetRawPostData().length(), 0u) << c.what; }
  }
  gConfig.RemoveKey("MaxRequestItems");
}

// The default limit: ten thousand items pass, one more is refused, and the
// refusal of a body of a million items takes no more than its count.
TEST(CgiPostTest, TheDefaultLimitIsTenThousandItems) {
  // No MaxRequestItems is set here, which is why the test above has to remove its own.
  const struct {
    int items;
    bool tooLarge;
  } cases[] = {{10000, false}, {10001, true}, {1000000, true}};
  for (const auto& c : cases) {
    CgiPost post;
    post.ParseString(Repeated("a=1", c.items));
    EXPECT_EQ(post.TooLarge(), c.tooLarge) << c.items;
    cpStringArray values;
    post.GetItems(values, "a");
    // All items share one name, so the number of values shows that none was lost below the limit
    // and none kept above it.
    EXPECT_EQ(values.size(), c.tooLarge ? 0u : static_cast<uint32_t>(c.items)) << c.items;
  }
}

TEST(CgiPostTest, PrintPostDataWritesTheRawBody) {
  const std::string body("a=1&b=\x01\x02", 8);
  std::string out = StdoutOfChild([&] {
    CgiPost post;
    post.ParseString(body);
    post.PrintPostData();
  });
  // The output equals the body exactly: nothing is decoded or escaped, control bytes pass through,
  // and no header is added.
  EXPECT_EQ(out, body);
}

}  // namespace
