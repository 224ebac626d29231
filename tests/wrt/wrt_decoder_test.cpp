// The WRT decoder on hand-made streams: every token, damaged streams and
// the dictionaries a stream names.
#include <sys/stat.h>
#include <unistd.h>

#include "wrt_test_support.h"

namespace tolvy_wrt_test {
namespace {


class WrtDecoderTest : public WrtTest {
 protected:
  void SetUp() override {
    WrtTest::SetUp();
    writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
  }
  // Decodes a body under H1 0x5B (dictionary, punctuation spacing) and the
  // given H2, with the fixture dictionary.
  Bytes decodeBody(const Bytes& b, int h2 = 0x20) { return decode(makeStream(0x5B, h2, b)); }
};

TEST_F(WrtDecoderTest, Tokens) {
  const struct {
    Bytes body, text;
    int h2;
  } cases[] = {
      {"\x7F\x82\x20\xF2\xDF\xB8\x20\x08\x2C\x20\x28\x0C\x20\xF4\xE2\x82\x20\x08\x29\x2E",
       "The cat, (dog).", 0x20},
      {"\x0E\xF9\xEF\x89\x20\x90", "NASA is", 0x20},
      {"\x0E\x61\x62\x0C\x63", "ABc", 0x20},
      {"\x06\x80", "\x80", 0x20},
      {"\x06\x80", "\xC2\x80", 0x30},
      {"\x06\xE9", "\xC3\xA9", 0x30},
      {"a \x08.", "a.", 0x20},
      {"a  \x08.", "a .", 0x20},
      {"\x0C a", "a", 0x20},
      {"\x0C" "a", "a", 0x20},
      {"\x07", "\r\n", 0x20},
      {"\x7F" "cat", "Cat", 0x20},    // a capitalise flag is used by the next byte
      {"\x7F" "1cat", "1cat", 0x20},  // whatever it is
      {"\x0E" "ab1c", "AB1c", 0x20},  // capitals run up to the first non-letter
      {"\x0E\xF2\xDF\xB8\x0C" "s", "CATs", 0x20},
      {"\xF0\xD0\x9B\x73", "abandonments", 0x20},
      {"pre\xF6\xEE\x96", "preheated", 0x20},
      {"\x7F\x93\x0E\x6C\x6C\x0C\x6F", "HeLLo", 0x20},
      {"a ", "a ", 0x20},  // a held space is written at the end
  };
  for (auto& c : cases) EXPECT_EQ(hex(decodeBody(c.body, c.h2)), hex(c.text)) << hex(c.body);
}

TEST_F(WrtDecoderTest, CountsTheWholeStream) {
  const Bytes stream = makeStream(0x5B, 0x20, "\x7F\x82\x20\xF2\xDF\xB8.");
  int taken = 0;
  EXPECT_EQ(decode(stream, 1u << 30, &taken), "The cat.");
  EXPECT_EQ(taken, int(stream.size()));
  // An empty body yields -1 at once.
  const Bytes empty("\x00\x00\x00\x0D\x4B\x00\x00\x00\x00\x00\x00\x00\x00", 13);
  EXPECT_EQ(decode(empty, 1u << 30, &taken), "");
  EXPECT_EQ(taken, 13);
  EXPECT_EQ(wrtEngine.decodeFailure(), nullptr);
  // Without dictionaryOn there is no dictionary part in the header, and
  // bytes 128..255 stand for themselves.
  EXPECT_EQ(decode(makeStream(0x0B, 0x00, "x\x80y")), "x\x80y");
}

TEST_F(WrtDecoderTest, CorruptCodesEndTheText) {
  // Word 80 with no 80 words loaded; a cut-short code; a four-byte code.
  writeDictionary("temp_QEMT_dict2.dic", dictionaryText({}, {"a", "b"}));
  const struct {
    Bytes body, text, printed;
  } cases[] = {
      {"x\x80\x81 \xCF y", "xab", "File is corrupted!\n"},
      {"x\xF2\xDF", "x", "File is corrupted!\n"},
      {"x\xFF\xEF\xEF\x80z", "x", "File is corrupted!\n"},
      {"x\xFF\xEF\xEF\xEFz", "x", "error\nFile is corrupted!\n"},
      {"x\x06", "x", "File is corrupted!\n"},
  };
  for (auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(makeStream(0x5B, 0x20, c.body, 0, "", "2")), c.text) << hex(c.body);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << hex(c.body);
    ASSERT_NE(wrtEngine.decodeFailure(), nullptr);
    EXPECT_NE(std::string(wrtEngine.decodeFailure()).find("corrupt"), std::string::npos);
    EXPECT_TRUE(wrtEngine.corruptionSeen());
  }
  // The damage ends that stream only: the next one decodes whole.
  EXPECT_EQ(decodeBody("\x82 \xF2\xDF\xB8"), "the cat");
  EXPECT_EQ(wrtEngine.decodeFailure(), nullptr);
}

TEST_F(WrtDecoderTest, DamagedHeadersAreRejected) {
  const Bytes good = makeStream(0x5B, 0x20, "\x82");
  auto with = [&](size_t at, char value) {
    Bytes s = good;
    s[at] = value;
    return s;
  };
  const Bytes streams[] = {
      Bytes("\x00\x00\x00\x05\x5B", 5),  // cut short
      with(3, 9),                         // N below header and trailer
      with(3, char(0x7F)),                // N beyond the data
      with(0, 1),                         // N far beyond the data
      with(4, char(0xDB)),                // pairCodes
      with(4, 0x5F),                      // lineStartSpace
      with(4, 0x53),                      // textMode clear
      with(4, 0x7B),                      // bit 0x20
      with(5, 0x21),                      // unknown H2 bit
      with(6, 6),                         // charset index beyond 5
      with(good.size() - 1, 0x7F),        // trailer longer than the stream
      makeStream(0x5B, 0x20, "\x82", 0, "", "/../x"),
      makeStream(0x5B, 0x20, "\x82", 0, Bytes("a\0b", 3), "1"),
  };
  for (const Bytes& s : streams) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(s), "") << hex(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << hex(s);
    EXPECT_NE(wrtEngine.decodeFailure(), nullptr) << hex(s);
  }
  EXPECT_EQ(decode(good), "the");
  // A name that is no plain file name is reported like a missing dictionary.
  decode(makeStream(0x5B, 0x20, "\x82", 0, Bytes("a\0/", 3), "1"));
  ASSERT_NE(wrtEngine.decodeFailure(), nullptr);
  EXPECT_EQ(std::string(wrtEngine.decodeFailure()),
            "dictionary temp_QEMT_dict_sha\\x00/.dic cannot be loaded: the stream's name for it is "
            "not a plain file name");
}

TEST_F(WrtDecoderTest, MissingDictionaryYieldsNothing) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(decode(makeStream(0x5B, 0x20, "\x82", 0, "", "7")), "");
  const std::string path = dir->path() + "/./temp_QEMT_dict7.dic";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open dictionary " + path + "\n");
  ASSERT_NE(wrtEngine.decodeFailure(), nullptr);
  EXPECT_EQ(std::string(wrtEngine.decodeFailure()), "dictionary " + path + " cannot be loaded");

  testing::internal::CaptureStdout();
  EXPECT_EQ(decode(makeStream(0x5B, 0x20, "\x82", 0, "x", "1")), "");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(wrtEngine.decodeFailure()),
            "dictionary " + dir->path() + "/./temp_QEMT_dict_shx.dic cannot be loaded");
}

TEST_F(WrtDecoderTest, StreamNamesFindFilesIgnoringCase) {
  writeDictionary("TEMP_qemt_DICT_Ab.DIC", dictionaryText({}, {"zebra"}));
  EXPECT_EQ(decode(makeStream(0x5B, 0x20, "\x80", 0, "", "_ab")), "zebra");
  EXPECT_EQ(wrtEngine.decodeFailure(), nullptr);
  // The built-in dictionary needs no file: its copy inside the program
  // serves when the directory has none.
  std::remove(dir->file("temp_QEMT_dict1.dic").c_str());
  EXPECT_EQ(decode(makeStream(0x5B, 0x20, "\x7F\x80", 0, "", "1")), "A");
  EXPECT_EQ(wrtEngine.decodeFailure(), nullptr);
}

TEST_F(WrtDecoderTest, UnreadableNameVariantIsPassedOver) {
  // The detection lists the first variant of a name that opens; the
  // decoder must take that same file.
  if (geteuid() == 0) GTEST_SKIP() << "every file opens for root";
  writeDictionary("TEMP_QEMT_DICT_AB.DIC", dictionaryText({}, {"lion"}));
  writeDictionary("temp_QEMT_dict_ab.dic", dictionaryText({}, {"zebra"}));
  ASSERT_EQ(chmod(dir->file("TEMP_QEMT_DICT_AB.DIC").c_str(), 0), 0);
  rescan();
  ASSERT_EQ(wrtEngine.detector().files().size(), 2u);
  EXPECT_EQ(wrtEngine.detector().files()[1], "temp_QEMT_dict_ab.dic");
  EXPECT_EQ(decode(makeStream(0x5B, 0x20, "\x80", 0, "", "_ab")), "zebra");
}

}  // namespace
}  // namespace tolvy_wrt_test
