#include "records/TranscriptPacking.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpBuffer.h"
#include "tests/base/ResultAssert.h"

namespace {

std::string Text(const cpBuffer& buffer) { return std::string(buffer.c_str(), buffer.length()); }

cpBuffer Buffer(const std::string& text) {
  cpBuffer buffer;
  EXPECT_TRUE(buffer.assign(text.data(), static_cast<uint32_t>(text.size())));
  return buffer;
}

// A device session as a deployment of a list of that many entries leaves
// it: the commands echoed with their prompts, and the device's answers.
std::string Session(int entries) {
  std::string text = "edge-r1>enable\r\nPassword: \r\nedge-r1#configure terminal\r\n";
  for (int i = 0; i < entries; ++i) {
    text += "edge-r1(config-ext-nacl)#permit tcp host 10.1." + std::to_string(i / 250) + "." +
            std::to_string(i % 250) + " any eq " + std::to_string(1024 + i * 7) + "\r\n";
  }
  return text + "edge-r1(config-ext-nacl)#end\r\nedge-r1#write memory\r\n[OK]\r\n";
}

// Whatever the transcript holds, it reads back byte for byte.
TEST(TranscriptPacking, EveryTranscriptReadsBackExactly) {
  const std::string binary("\0\xff\x01vz1\0\r\n\x1b[K", 12);
  for (const std::string& plain : {std::string(), std::string("x"), binary, Session(200), std::string(300000, 'a')}) {
    cpBuffer packed;
    ASSERT_TRUE(Succeeded(PackTranscript(packed, Buffer(plain))));
    cpBuffer back;
    ASSERT_TRUE(Succeeded(UnpackTranscript(back, packed)));
    EXPECT_EQ(plain, Text(back)) << plain.size();
  }
}

// A deployment of a 200-entry list keeps a small part of its session.
TEST(TranscriptPacking, SessionShrinks) {
  const std::string plain = Session(200);
  cpBuffer packed;
  ASSERT_TRUE(Succeeded(PackTranscript(packed, Buffer(plain))));
  EXPECT_LT(packed.length() * 4, plain.size()) << packed.length() << " of " << plain.size();
}

// Rows stored before transcripts were packed hold the text itself; one that
// happens to start as a packed one but is none is still taken as it is.
TEST(TranscriptPacking, UnpackedRowsReadAsTheyAre) {
  cpBuffer packed;
  ASSERT_TRUE(Succeeded(PackTranscript(packed, Buffer(Session(3)))));
  const std::string cut = Text(packed).substr(0, packed.length() - 2);
  const std::string trailing = Text(packed) + "more";
  for (const std::string& stored :
       {std::string("router#show run\r\n"), std::string("\0vz1", 4), std::string("\0vz1garbage", 11), cut, trailing}) {
    cpBuffer back;
    ASSERT_TRUE(Succeeded(UnpackTranscript(back, Buffer(stored))));
    EXPECT_EQ(stored, Text(back));
  }
}

}  // namespace
