// The WRT stream written for known texts, byte for byte, with the fixture
// dictionary (whose word numbers match the worked examples).
#include <cstdio>

#include "wrt_test_support.h"

namespace tolvy_wrt_test {
namespace {

struct Listed {
  Bytes stream;
  long fileLength;
};

class WrtEncoderTest : public WrtTest {
 protected:
  void SetUp() override {
    WrtTest::SetUp();
    writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
    rescan();
  }
  // Decodes a stream whose body ends inside an escape.
  void decodeDamagedStream() {
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(makeStream(0x5B, 0x20, "x\x06")), "x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File is corrupted!\n");
  }
  // The stream of text for a file that the list gave size bytes, and the
  // output's length on disk.
  Listed encodeListed(const Bytes& text, int size, int flags) {
    FILE* in = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), in);
    std::rewind(in);
    wrtEngine.resetMode();
    wrtEngine.detectText(in);
    wrtEngine.detection().modeFlags = flags;
    wrtEngine.detection().chosenDictionary = 0;
    wrtEngine.detection().dictionarySuffixLength = 1;
    wrtEngine.detection().chosenShortDictionary = -1;
    wrtEngine.detection().shortDictionarySuffixLength = 0;
    FILE* out = std::tmpfile();
    wrtEngine.encodeText(in, out, size);
    Listed result{"", std::ftell(out)};
    std::fseek(out, 0, SEEK_END);
    EXPECT_EQ(std::ftell(out), result.fileLength);  // nothing beyond the stream
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) result.stream += char(c);
    std::fclose(in);
    std::fclose(out);
    return result;
  }
};

TEST_F(WrtEncoderTest, WorkedExampleWholeStream) {
  const Bytes stream = encode("The cat, (dog).", 0x4CC);
  const Bytes expected = Bytes("\x00\x00\x00\x22\x5B\x20\x00\x00\x01\x31", 10) +
                         "\x7F\x82\x20\xF2\xDF\xB8\x20\x08\x2C\x20\x28\x0C\x20\xF4\xE2\x82\x20"
                         "\x08\x29\x2E" +
                         Bytes(4, '\0');
  EXPECT_EQ(hex(stream), hex(expected));
}

TEST_F(WrtEncoderTest, EmptyFileStream) {
  const Bytes stream = encode("");
  EXPECT_EQ(hex(stream), hex(Bytes("\x00\x00\x00\x0D\x4B\x00\x00\x00\x00\x00\x00\x00\x00", 13)));
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, -1);
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, -1);
}

// Bodies for texts coded with modeFlags 0x4CC (case flags, punctuation
// spacing, partial matches).
TEST_F(WrtEncoderTest, BodiesOfShortTexts) {
  struct Case {
    Bytes text, body;
  } cases[] = {
      {"NASA is", "\x0E\xF9\xEF\x89\x20\x90"},
      {"abandonments", "\xF0\xD0\x9B\x73"},  // prefix code, then s
      {"preheated", "\x70\x72\x65\xF6\xEE\x96"},  // p r e, then the suffix code
      {"dog.", "\xF4\xE2\x82\x2E"},  // the last byte gets no removable space
      {"dog. ", "\xF4\xE2\x82\x20\x08\x2E\x20"},
      {"ABc", "\x0E\x61\x62\x0C\x63"},
      {"HeLLo", "\x7F\x93\x0E\x6C\x6C\x0C\x6F"},  // he is word 20
      {"x.y", "\x78\x20\x08\x2E\x79"},
      {"(dog", "\x28\x0C\x20\xF4\xE2\x82"},
      {Bytes("\x80\x06\x08\x07\x0C\x0E\x7F", 7), Bytes("\x06\x80\x06\x06\x06\x08\x06\x07\x06\x0C\x06\x0E\x06\x7F", 14)},
      {"Cat", "\x7F\xF2\xDF\xB8"},
      {"CATs", "\x0E\xF2\xDF\xB8\x0C\x73"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex(body(encode(c.text, 0x4CC))), hex(c.body)) << c.text;
}

TEST_F(WrtEncoderTest, FlagsChangeTheTokens) {
  // Without punctuation spacing 8 is an ordinary byte and nothing is spaced.
  EXPECT_EQ(hex(body(encode("\x08x.y", 0x4C4))), hex("\x08\x78\x2E\x79"));
  // Without case flags capitals stay in the word, which then is no
  // dictionary word; bytes 128..255 stay escaped.
  EXPECT_EQ(hex(body(encode("Cat cat\x90", 0xC0))), hex("Cat \xF2\xDF\xB8\x06\x90"));
  // Without partial matches a longer word is written as it is.
  EXPECT_EQ(hex(body(encode("abandonments", 0xCC))), hex("abandonments"));
  // Header bytes: H1 0x4B without spacing, 0x5B with; H2 0x20 for case
  // flags, 0x10 for UTF-8.
  Bytes s = encode("\xC3\xA9t\xC3\xA9", 0x4CD);
  EXPECT_EQ(s[4], '\x5B');
  EXPECT_EQ(s[5], '\x30');
  EXPECT_EQ(hex(body(s)), hex("\x06\xE9t\x06\xE9"));  // one escaped byte per UTF-8 pair
}

TEST_F(WrtEncoderTest, LongWordsAreEmittedInPiecesOf1023Bytes) {
  const Bytes capitals(2000, 'Q');
  EXPECT_EQ(hex(body(encode(capitals, 0x4CC))),
            hex("\x0E" + Bytes(1023, 'q') + "\x0E" + Bytes(977, 'q')));
  // A capitals run cut exactly at the piece's end and followed by a
  // lower-case letter still ends with 12, so that it decodes.
  const Bytes cut = Bytes(1023, 'Q') + "qz";
  const Bytes stream = encode(cut, 0x4CC);
  EXPECT_EQ(hex(body(stream)), hex("\x0E" + Bytes(1023, 'q') + "\x0C" + "qz"));
  EXPECT_EQ(decode(stream), cut);
}

TEST_F(WrtEncoderTest, InvalidUtf8RestartsWithoutUtf8) {
  // The detection saw valid pairs only, the encoder meets a bare Latin-1
  // byte: the stream is written afresh with utf8Latin1 clear.
  const Bytes text = "caf\xC3\xA9 the \xE9t\xE9";
  const Bytes stream = encode(text, 0x4CD);
  EXPECT_EQ(wrtEngine.detection().modeFlags & tolvy::kUtf8Latin1, 0);
  EXPECT_EQ(stream[5], '\x20');  // H2 without 0x10
  EXPECT_EQ(hex(body(stream)), hex("caf\x06\xC3\x06\xA9 \x82 \x06\xE9t\x06\xE9"));
  EXPECT_EQ(decode(stream), text);
}

TEST_F(WrtEncoderTest, RestartedStreamLeavesNoOldTail) {
  // With C3 and A9 letters of the dictionary's alphabet and the pair a
  // dictionary word, the stream written afresh (one code byte per pair) is
  // shorter than the first attempt (an escape per pair).
  writeDictionary("temp_QEMT_dict1.dic",
                  dictionaryText({"\xC9\xC4", "\xA9\xC3"}, {"\xC3\xA9", "the"}));
  rescan();
  Bytes text;
  for (int i = 0; i < 200; ++i) text += "\xC3\xA9 ";
  text += "\xFF";
  FILE* in = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), in);
  std::rewind(in);
  wrtEngine.resetMode();
  wrtEngine.detectText(in);
  wrtEngine.detection().modeFlags = 0x4CD;
  chooseDictionary(0);
  FILE* out = std::tmpfile();
  wrtEngine.encodeText(in, out, int(text.size()));
  const long position = std::ftell(out);
  std::fseek(out, 0, SEEK_END);
  const long length = std::ftell(out);
  std::rewind(out);
  Bytes stream;
  for (int c; (c = std::fgetc(out)) != EOF;) stream += char(c);
  std::fclose(in);
  std::fclose(out);
  ASSERT_GE(stream.size(), 4u);
  const long n = (long(uint8_t(stream[0])) << 24) | (uint8_t(stream[1]) << 16) |
                 (uint8_t(stream[2]) << 8) | uint8_t(stream[3]);
  EXPECT_EQ(n, length);
  EXPECT_EQ(position, length);
  EXPECT_EQ(body(stream).substr(0, 3), "\x80 \x80");
  EXPECT_EQ(decode(stream), text);
}

TEST_F(WrtEncoderTest, FailedLoadEndsTheStreamAfterH2) {
  writeDictionary("temp_QEMT_dict9.dic", fixtureDictionary());
  rescan();
  wrtEngine.resetMode();
  FILE* in = std::tmpfile();
  std::fputs("the cat the dog the is the", in);
  std::rewind(in);
  wrtEngine.detectText(in);
  ASSERT_EQ(wrtEngine.detection().chosenDictionary, 0);
  // The chosen file goes away before the encoder loads it (not dictionary
  // 0: the built-in name falls back to the copy inside the program).
  ASSERT_EQ(wrtEngine.detector().files()[1], "temp_QEMT_dict9.dic");
  wrtEngine.detection().chosenDictionary = 1;
  std::remove(dir->file("temp_QEMT_dict9.dic").c_str());
  FILE* out = std::tmpfile();
  testing::internal::CaptureStdout();
  wrtEngine.encodeText(in, out, 26);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Can't open dictionary " + dir->path() + "/./temp_QEMT_dict9.dic\n");
  EXPECT_EQ(std::ftell(out), 6);
  std::fclose(in);
  std::fclose(out);
}

TEST_F(WrtEncoderTest, InputIsReadUpToItsListedSize) {
  // A file that has grown since it was listed (or a device that never
  // ends) is read up to the listed size only, the end-of-file rules
  // included: the full stop at the listed end gets no removable space.
  const Listed grown = encodeListed("the cat sat on the mat", 7, 0x4CC);
  EXPECT_EQ(hex(grown.stream), hex(encode("the cat", 0x4CC)));
  EXPECT_EQ(decode(grown.stream), "the cat");
  EXPECT_EQ(hex(body(encodeListed("dog. more", 4, 0x4CC).stream)), hex("\xF4\xE2\x82\x2E"));
  // A UTF-8 pair cut by the listed end is no pair.
  const Listed cut = encodeListed("caf\xC3\xA9", 4, 0x4CD);
  EXPECT_EQ(cut.stream[5], '\x20');
  EXPECT_EQ(hex(body(cut.stream)), hex("caf\x06\xC3"));
  EXPECT_EQ(decode(cut.stream), "caf\xC3");
}

TEST_F(WrtEncoderTest, StreamsThatCannotServeAreCutAfterH2) {
  // A file shorter than listed cannot give its listed bytes back; the cut
  // stream makes the verification code it untransformed.
  EXPECT_EQ(encodeListed("the cat", 10, 0x4CC).fileLength, 6);
  EXPECT_EQ(decode(encodeListed("the cat", 10, 0x4CC).stream), "");
  EXPECT_EQ(encodeListed("", 1, 0x4CC).fileLength, 6);
  // A stream longer than its length field can count: found at the end, or
  // while the body is written.
  wrtEngine.setMaxStreamLength(20);
  EXPECT_EQ(encodeListed("the cat sat on the mat", 22, 0x4CC).fileLength, 6);
  EXPECT_EQ(encodeListed("the cat", 7, 0x4CC).fileLength, 19);  // fits
  wrtEngine.setMaxStreamLength(100000);
  const Bytes escapes(200000, '\x80');  // two stream bytes each
  EXPECT_EQ(encodeListed(escapes, int(escapes.size()), 0x4CC).fileLength, 6);
  wrtEngine.setMaxStreamLength(INT32_MAX);
}

TEST_F(WrtEncoderTest, CorruptionEarlierInTheRunEndsTheBody) {
  decodeDamagedStream();
  ASSERT_TRUE(wrtEngine.corruptionSeen());
  const Bytes stream = encode("the cat", 0x4CC);
  EXPECT_EQ(body(stream), "");
  EXPECT_EQ(stream.size(), 14u);
}

TEST_F(WrtEncoderTest, EveryRunStartsLikeAFreshProcess) {
  const Bytes text = "The cat sat on the mat, and the dog is NASA's. ";
  const Bytes fresh = encode(text);
  ASSERT_GT(body(fresh).size(), 0u);
  // Runs of a damaged stream, each followed by a run of a good text: the
  // damage is forgotten when the next run starts.
  for (int run = 0; run < 2; ++run) {
    wrtEngine.startRun();
    decodeDamagedStream();
    EXPECT_TRUE(wrtEngine.corruptionSeen());
    wrtEngine.startRun();
    EXPECT_FALSE(wrtEngine.corruptionSeen());
    EXPECT_EQ(wrtEngine.decodeFailure(), nullptr);
    EXPECT_EQ(hex(encode(text)), hex(fresh)) << run;
    EXPECT_EQ(decode(fresh), text) << run;
  }
}

}  // namespace
}  // namespace tolvy_wrt_test
