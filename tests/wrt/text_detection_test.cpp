// Text detection: the dictionary scan, the choice of dictionaries and the
// mode flags for texts of known shape.
#include "wrt/builtin_dictionary.h"
#include "wrt_test_support.h"

namespace tolvy_wrt_test {
namespace {


Bytes repeat(const Bytes& piece, size_t length) {
  Bytes out;
  while (out.size() < length) out += piece;
  out.resize(length);
  return out;
}

// Words made of letters a..w in base 23 (distinct hashes), for small
// dictionaries of many words.
std::string word(int n) {
  std::string w = "k";
  for (int i = 0; i < 3; ++i) {
    w += char('a' + n % 23);
    n /= 23;
  }
  return w;
}

class TextDetectionTest : public WrtTest {
 protected:
  void SetUp() override {
    WrtTest::SetUp();
    writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
    rescan();
  }
};

// Prose of frequent words; punctuation after letters.
const Bytes kProse = "the cat is on the mat, and he is not. ";

TEST_F(TextDetectionTest, ResultShapes) {
  const struct {
    const char* what;
    Bytes text;
    int flags, a;
  } cases[] = {
      {"empty", "", 0xC0, -1},
      {"prose", repeat(kProse, 1000), 0x4CC, 0},
      {"punctuation after spaces", repeat("the cat is on the mat , and he is not . ", 1000), 0x4C4, 0},
      {"few hits", "zzz yyy the xxx is www", 0xC0, 0},
      {"no words of any dictionary", repeat("qqq www, rrr. ", 1000), 0xC0, -1},
      {"UTF-8 pairs", repeat("the caf\xC3\xA9 is on the mat, and he is not. ", 1000), 0x4CD, 0},
      {"one bad high byte", repeat("the caf\xC3\xA9 is on the mat, and he is not. ", 999) + "\xE9", 0x4CC, 0},
      {"bad second byte", "\xC3(" + repeat(kProse, 1000), 0x4CC, 0},
      // More than 4% control bytes: no text mode, the hit threshold doubles.
      {"control bytes", repeat("the cat is on the\x01 mat, and he is not.\x02 ", 1000), 0x4C4, 0},
      {"control bytes and UTF-8", repeat("the \xC3\xA9 is on the\x01 mat, and he is not.\x02 ", 1000), 0x4C5, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(detect(c.text), c.flags) << c.what;
    EXPECT_EQ(wrtEngine.detection().modeFlags, c.flags) << c.what;
    EXPECT_EQ(wrtEngine.detection().chosenDictionary, c.a) << c.what;
    EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, -1) << c.what;
  }
}

TEST_F(TextDetectionTest, RecordsWithControlBytesAreNotText) {
  // A record repeated: most bytes recur at the record's length, and without
  // text mode that repetition turns the WRT features off.
  EXPECT_EQ(detect(repeat("the cat is \x01\x02\x03 on the mat \x04", 60000)), 0xC0);
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, 0);
}

TEST_F(TextDetectionTest, SamplesFiveChunks) {
  // Only the five 10,240-byte chunks at multiples of size/5 are read: the
  // words between them are not counted.
  Bytes text = repeat("qqq ", 500000);
  for (int j = 0; j < 5; ++j) text.replace(size_t(j) * 100000, 4, "the ");
  text.replace(50000, 4, "the ");
  detect(text);
  EXPECT_EQ(wrtEngine.detector().hits(0), 5);
  EXPECT_EQ(wrtEngine.detector().byteFrequency()[size_t('q')], 5u * (10240 - 4) * 3 / 4);
}

TEST_F(TextDetectionTest, LettersAreFoldedAndLongWordsSplit) {
  // Capitals count as their lower-case word; a 1,023-letter run is counted
  // and the buffer emptied, so the letters after it form a word of their own.
  detect("THE The tHe " + Bytes(1023, 'x') + "the " + Bytes(1024, 'x') + "the ");
  EXPECT_EQ(wrtEngine.detector().hits(0), 4);
}

TEST_F(TextDetectionTest, LookAheadPastTheNextChunkIsHarmless) {
  // Line ends read ahead: a chunk full of CR LF and line-start spaces runs
  // far into the next one, so the next chunk meets bytes last seen at later
  // positions. Such negative distances are no repeats.
  const Bytes text = repeat("t\r\n h\r\n e\r\n", 51200);
  EXPECT_EQ(detect(text), 0xC0);
}

TEST_F(TextDetectionTest, FirstOf250WordsAndVariants) {
  std::vector<std::string> words;
  for (int i = 0; i < 300; ++i) words.push_back(word(i));
  writeDictionary("temp_QEMT_dict2.dic", dictionaryText({}, words));
  rescan();
  detect(word(249) + " " + word(249) + " " + word(250) + " the ");
  EXPECT_EQ(wrtEngine.detector().hits(1), 2);  // the 251st word is no detection word
  EXPECT_EQ(wrtEngine.detector().hits(0), 1);
  EXPECT_EQ(wrtEngine.detector().totalHits(), 2);  // now the chosen dictionary's hits
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, 1);
  EXPECT_EQ(wrtEngine.detection().dictionarySuffixLength, 1);
}

TEST_F(TextDetectionTest, EqualHitsChooseTheFirstFound) {
  writeDictionary("temp_QEMT_dict0.dic", dictionaryText({}, {"cat", "mat"}));
  writeDictionary("temp_QEMT_dict2.dic", dictionaryText({}, {"the", "is"}));
  rescan();
  ASSERT_EQ(wrtEngine.detector().names().size(), 3u);
  EXPECT_EQ(wrtEngine.detector().names()[0], "temp_qemt_dict0.dic");
  detect("cat mat the is the ");  // 2, 3, 3 hits
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, 1);
  detect("cat mat cat the is ");  // 3, 2, 2
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, 0);
}

TEST_F(TextDetectionTest, ShortListsAndTheirWeight) {
  writeDictionary("temp_QEMT_dict_sha.dic", dictionaryText({}, {"alpha"}));
  writeDictionary("temp_QEMT_dict_SHB.dic", dictionaryText({}, {"beta"}));
  rescan();
  ASSERT_EQ(wrtEngine.detector().names().size(), 3u);
  EXPECT_EQ(wrtEngine.detector().files()[1], "temp_QEMT_dict_SHB.dic");  // sorted by byte value
  EXPECT_EQ(wrtEngine.detector().names()[1], "temp_qemt_dict_shb.dic");
  const int shb = 1, sha = 2;
  auto text = [](int alphas, int betas) {
    Bytes t;
    for (int i = 0; i < alphas; ++i) t += "alpha ";
    for (int i = 0; i < betas; ++i) t += "beta ";
    return t;
  };
  detect(text(30, 20));
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, sha);
  EXPECT_EQ(wrtEngine.detection().shortDictionarySuffixLength, 1);
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, -1);
  EXPECT_EQ(wrtEngine.detection().modeFlags & tolvy::kDictionaryOn, tolvy::kDictionaryOn);
  // The previous file's short list weighs 1.5: two-thirds of the best count
  // still wins (a tie goes to the earlier dictionary, which shb is).
  detect(text(20, 30));
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, shb);
  detect(text(30, 20));
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, shb);
  detect(text(31, 20));
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, sha);
  // Fewer than 10 hits, or no more than the general dictionary's: none.
  detect(text(9, 0));
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, -1);
  detect(text(12, 0) + repeat("the ", 48));
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, -1);
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, 0);
  detect(text(49, 0) + repeat("the ", 48));
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, sha);
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, 0);
}

TEST_F(TextDetectionTest, EveryRunStartsWithoutTheLastRunsChoices) {
  // Within a run the previous file's short list weighs more and the
  // dictionary list is kept; a new run weighs none and lists afresh.
  writeDictionary("temp_QEMT_dict_sha.dic", dictionaryText({}, {"alpha"}));
  writeDictionary("temp_QEMT_dict_SHB.dic", dictionaryText({}, {"beta"}));
  rescan();
  auto words = [](int alphas, int betas) {
    Bytes t;
    for (int i = 0; i < alphas; ++i) t += "alpha ";
    for (int i = 0; i < betas; ++i) t += "beta ";
    return t;
  };
  const Bytes text = words(30, 20);
  const int shb = 1, sha = 2;
  detect(text);
  ASSERT_EQ(wrtEngine.detection().chosenShortDictionary, sha);
  wrtEngine.startRun();
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, 0);  // as in a fresh process
  EXPECT_EQ(wrtEngine.detection().modeFlags, 0);
  EXPECT_TRUE(wrtEngine.detector().names().empty());
  detect(words(20, 30));  // shb, and in the same run it still wins the next text
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, shb);
  detect(text);
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, shb);
  wrtEngine.startRun();
  writeDictionary("temp_QEMT_dict_shc.dic", dictionaryText({}, {"alpha"}));
  detect(text);
  EXPECT_EQ(wrtEngine.detector().names().size(), 4u);  // listed afresh
  EXPECT_EQ(wrtEngine.detection().chosenShortDictionary, sha);
}

TEST_F(TextDetectionTest, BuiltInDictionaryIsAlwaysListed) {
  std::remove(dir->file("temp_QEMT_dict1.dic").c_str());
  rescan();
  ASSERT_EQ(wrtEngine.detector().names().size(), 1u);
  EXPECT_EQ(wrtEngine.detector().files()[0], "temp_QEMT_dict1.dic");
  // A copy on disk, under any case, is listed in its place; of names that
  // differ only in case the first stands for all.
  writeDictionary("TEMP_QEMT_DICT1.DIC", dictionaryText({}, {"the"}));
  writeDictionary("temp_qemt_dict1.dic", dictionaryText({}, {"cat"}));
  writeDictionary("temp_QEMT_dict5.dic", dictionaryText({}, {"dog"}));
  writeDictionary("temp_QEMT_dict6.txt", dictionaryText({}, {"dog"}));
  rescan();
  ASSERT_EQ(wrtEngine.detector().names().size(), 2u);
  EXPECT_EQ(wrtEngine.detector().files()[0], "TEMP_QEMT_DICT1.DIC");
  EXPECT_EQ(wrtEngine.detector().names()[0], "temp_qemt_dict1.dic");
  EXPECT_EQ(wrtEngine.detector().files()[1], "temp_QEMT_dict5.dic");
}

TEST_F(TextDetectionTest, BuiltInDictionaryDetectsEnglish) {
  ASSERT_GT(tolvy::builtInDictionarySize(), 300000u) << "the built-in dictionary is missing";
  std::remove(dir->file("temp_QEMT_dict1.dic").c_str());
  rescan();
  EXPECT_EQ(detect(repeat("The cat sat on the mat, and it was not happy. ", 1000)), 0x4CC);
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, 0);
}

}  // namespace
}  // namespace tolvy_wrt_test
