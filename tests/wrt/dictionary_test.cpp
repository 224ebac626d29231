// Dictionary files, the word tables and the word codes.
#include <cstdio>

#include "wrt/builtin_dictionary.h"
#include "wrt_test_support.h"

namespace tolvy_wrt_test {
namespace {

class DictionaryTest : public WrtTest {
 protected:
  // Loads the named files of the scratch directory as the encoder would,
  // choosing the charset pair by the byte counts of frequency.
  bool load(const char* general, const char* shortList = nullptr, int flags = 0x4CD) {
    std::string g = general ? dir->path() + "/./" + general : "";
    std::string s = shortList ? dir->path() + "/./" + shortList : "";
    return loadPaths(general ? g.c_str() : nullptr, shortList ? s.c_str() : nullptr, flags);
  }
  bool loadPaths(const char* general, const char* shortList, int flags = 0x4CD) {
    return wrtEngine.dictionary().load(wrtEngine.dictionaryPlace(), general, shortList, flags,
                                       frequency);
  }
  uint32_t frequency[256] = {};

  int number(const Bytes& word) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(word.data());
    const int n = int(word.size());
    return wrtEngine.dictionary().findWord(b, n, tolvy::WordTable::hash(b, n));
  }

  Bytes code(int n) {
    FILE* f = std::tmpfile();
    wrtEngine.dictionary().writeWordCode(n, f);
    Bytes out;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) out += char(c);
    std::fclose(f);
    return out;
  }
};

TEST_F(DictionaryTest, HashAndProbeSlots) {
  const uint8_t the[] = {'t', 'h', 'e'};
  EXPECT_EQ(tolvy::WordTable::hash(the, 3), 63857u);
  EXPECT_EQ(tolvy::WordTable::probe2(63857, 3), 63857u + 111);
  EXPECT_EQ(tolvy::WordTable::probe3(63857, 3), 63857u + 4107);
  EXPECT_EQ(tolvy::WordTable::probe3(0x1FFFFF, 1), 1368u);  // modulo 2^21
  const uint8_t z[10] = {'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z'};
  EXPECT_EQ(tolvy::WordTable::hash(z, 10), 1670960u);  // 32-bit wrap, then 21 bits
}

TEST_F(DictionaryTest, CodeLayoutWithAllCodeBytes) {
  ASSERT_TRUE(load(nullptr));
  EXPECT_EQ(wrtEngine.dictionary().codes().count(), 128);
  for (int k = 0; k < 128; ++k) ASSERT_EQ(wrtEngine.dictionary().codes().codeByteAt(k), 128 + k);
  EXPECT_EQ(wrtEngine.dictionary().words().nextNumber(), 0);
  const struct {
    int n;
    Bytes code;
  } cases[] = {{1, "\x80"},           {80, "\xCF"},          {81, "\xD0\x80"}, {2640, "\xEF\xCF"},
               {2641, "\xF0\xD0\x80"}, {43599, "\xFF\xEF\xCE"}, {9017, "\xF2\xDF\xB8"}};
  for (auto& c : cases) EXPECT_EQ(hex(code(c.n)), hex(c.code)) << c.n;
  // Which bytes are tokens.
  const tolvy::CodeTables& codes = wrtEngine.dictionary().codes();
  for (int b : {6, 7, 8, 12, 14, 127, 128, 255}) EXPECT_TRUE(codes.mustEscape(b)) << b;
  for (int b : {0, 9, 10, 13, 32, 97, 126}) EXPECT_FALSE(codes.mustEscape(b)) << b;
  wrtEngine.dictionary().buildCodeTables(0xC0);  // 8 is a token only with punctuation spacing
  EXPECT_FALSE(wrtEngine.dictionary().codes().mustEscape(8));
}

TEST_F(DictionaryTest, FixtureWordsHaveTheirNumbers) {
  writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
  ASSERT_TRUE(load("temp_QEMT_dict1.dic"));
  EXPECT_EQ(wrtEngine.dictionary().words().nextNumber(), 43600);
  EXPECT_EQ(number("the"), kThe);
  EXPECT_EQ(number("is"), kIs);
  EXPECT_EQ(number("he"), kHe);
  EXPECT_EQ(number("cat"), kCat);
  EXPECT_EQ(number("dog"), kDog);
  EXPECT_EQ(number("nasa"), kNasa);
  EXPECT_EQ(number("abandonment"), kAbandonment);
  EXPECT_EQ(number("heated"), kHeated);
  EXPECT_EQ(number("ab"), -1);
  EXPECT_EQ(number("The"), -1);
}

TEST_F(DictionaryTest, BuiltInDictionaryLoadsWhole) {
  ASSERT_GT(tolvy::builtInDictionarySize(), 300000u) << "the built-in dictionary is missing";
  // The scratch directory has no copy: the name falls back to the program's.
  const std::string path = wrtEngine.dictionaryPrefix() + tolvy::kBuiltInDictionaryName;
  ASSERT_TRUE(loadPaths(path.c_str(), nullptr));
  EXPECT_EQ(wrtEngine.dictionary().words().nextNumber(), 43600);  // 43,599 codable words
  EXPECT_EQ(wrtEngine.dictionary().charsetIndex(), 0);
  EXPECT_EQ(wrtEngine.dictionary().codes().count(), 128);
  EXPECT_EQ(number("a"), 1);
  EXPECT_EQ(number("the"), 3);
  // The 43,600th word is in the tables but never coded.
  const uint8_t* last = wrtEngine.dictionary().words().text(43600);
  const int lastLength = wrtEngine.dictionary().words().length(43600);
  ASSERT_GT(lastLength, 0);
  EXPECT_EQ(number(Bytes(reinterpret_cast<const char*>(last), size_t(lastLength))), -1);
  for (int n = 1; n < 43600; n += 997) {
    const tolvy::WordTable& words = wrtEngine.dictionary().words();
    Bytes w(reinterpret_cast<const char*>(words.text(n)), size_t(words.length(n)));
    EXPECT_EQ(number(w), n) << w;
  }
}

TEST_F(DictionaryTest, FileFormatEdges) {
  // Line 1's count is ignored; CR LF line ends; an empty line is a word;
  // a second occurrence takes no number; a word longer than 255 bytes takes
  // none; a last line without its line end is not loaded.
  Bytes text = "5\r\n";
  for (int i = 0; i < 12; ++i) text += "\r\n";
  text += "one\r\ntwo\r\n\r\none\r\n" + Bytes(256, 'x') +
          "\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven\r\nlast";
  writeDictionary("temp_QEMT_dict2.dic", text);
  ASSERT_TRUE(load("temp_QEMT_dict2.dic"));
  EXPECT_EQ(number("one"), 1);
  EXPECT_EQ(number("two"), 2);
  EXPECT_EQ(number(""), 3);
  EXPECT_EQ(number("three"), 4);
  EXPECT_EQ(number("seven"), 8);
  EXPECT_EQ(number(Bytes(255, 'x')), -1);
  EXPECT_EQ(number("last"), -1);
  EXPECT_EQ(wrtEngine.dictionary().words().nextNumber(), 9);
}

TEST_F(DictionaryTest, OverlongCharsetLineIsCut) {
  writeDictionary("temp_QEMT_dict2.dic",
                  dictionaryText({Bytes(300, 'Q'), Bytes(300, 'q')}, {"word"}));
  ASSERT_TRUE(load("temp_QEMT_dict2.dic"));
  EXPECT_EQ(wrtEngine.dictionary().charsets().upperLength(0), 256);
  EXPECT_EQ(number("word"), 1);
}

TEST_F(DictionaryTest, CharsetLineErrors) {
  writeDictionary("temp_QEMT_dict2.dic", dictionaryText({"\xC0\xC1\xC2", "\xE0\xE1"}, {"word"}));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(load("temp_QEMT_dict2.dic"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Bad the first charset in " + dir->path() +
                "/./temp_QEMT_dict2.dic (the 2nd and the 3rd line length are different)\n");

  // Pair 1 wins by the letter frequencies, and its lines do not match.
  writeDictionary("temp_QEMT_dict3.dic",
                  dictionaryText({"\xC0", "\xE0", "\x90\x91", "\x82"}, {"word"}));
  frequency[0x82] = 10;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(load("temp_QEMT_dict3.dic"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Bad the second charset in " + dir->path() +
                "/./temp_QEMT_dict3.dic (the 4th and the 5th line length are different)\n");

  testing::internal::CaptureStdout();
  EXPECT_FALSE(load("temp_QEMT_dict9.dic"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can't open dictionary " + dir->path() + "/./temp_QEMT_dict9.dic\n");
}

TEST_F(DictionaryTest, LettersTakeCodeBytesAway) {
  std::map<int, std::string> extra = {{38480, "lastcoded"}, {38481, "firstliteral"}};
  std::string text = fixtureDictionary(extra);
  // Pair 0: upper C0 C1, lower E0 E1 (the fixture's charset lines are empty).
  text.replace(text.find('\n') + 1, 2, "\xC0\xC1\n\xE0\xE1\n");
  writeDictionary("temp_QEMT_dict2.dic", text);
  ASSERT_TRUE(load("temp_QEMT_dict2.dic"));
  EXPECT_EQ(wrtEngine.dictionary().codes().count(), 126);  // the lower letters are no code bytes
  EXPECT_FALSE(wrtEngine.dictionary().codes().isCodeByte(0xE0));
  // Capitals stay codes (and escapes) with case flags.
  EXPECT_TRUE(wrtEngine.dictionary().codes().isCodeByte(0xC0));
  EXPECT_EQ(wrtEngine.dictionary().codes().codeByteAt(96), 0xE2);
  EXPECT_EQ(wrtEngine.dictionary().codes().indexOf(0xFF), 125);
  // Codes whose first byte would need index 126 or 127 cannot be written.
  EXPECT_EQ(number("lastcoded"), 38480);
  EXPECT_EQ(number("firstliteral"), -1);

  ASSERT_TRUE(load("temp_QEMT_dict2.dic", nullptr, 0xC0));  // no case flags
  EXPECT_EQ(wrtEngine.dictionary().codes().count(), 124);
  EXPECT_FALSE(wrtEngine.dictionary().codes().isCodeByte(0xC0));
}

TEST_F(DictionaryTest, ShortListWordsComeFirst) {
  writeDictionary("temp_QEMT_dict_sh2.dic", dictionaryText({}, {"cat", "zebra", "the"}));
  writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
  ASSERT_TRUE(load("temp_QEMT_dict1.dic", "temp_QEMT_dict_sh2.dic"));
  EXPECT_EQ(number("cat"), 1);
  EXPECT_EQ(number("zebra"), 2);
  EXPECT_EQ(number("the"), 3);
  EXPECT_EQ(number("a"), 4);  // the general file's words follow
  EXPECT_EQ(number("an"), 5);
  EXPECT_EQ(number("this"), 6);  // "the" took no second number
  EXPECT_EQ(wrtEngine.dictionary().words().nextNumber(), 43600);  // still capped

  // A short list alone takes the general file's place.
  ASSERT_TRUE(loadPaths(nullptr, (dir->path() + "/./temp_QEMT_dict_sh2.dic").c_str()));
  EXPECT_EQ(number("zebra"), 2);
}

// A load keeps the words of the load before when the files are the same,
// and reads them again whenever another file, the same name rewritten, or
// no dictionary at all came in between.
TEST_F(DictionaryTest, ReloadsGiveWhatAFreshLoadGives) {
  writeDictionary("temp_QEMT_dict_sh2.dic", dictionaryText({}, {"cat", "zebra", "the"}));
  writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
  writeDictionary("temp_QEMT_dict3.dic", dictionaryText({}, {"zebra", "moose"}));
  struct Step {
    const char* general;
    const char* shortList;
    int zebra;  // the number "zebra" must have after the load, -1 none
  } steps[] = {
      {"temp_QEMT_dict1.dic", "temp_QEMT_dict_sh2.dic", 2}, {"temp_QEMT_dict1.dic", "temp_QEMT_dict_sh2.dic", 2},
      {"temp_QEMT_dict3.dic", nullptr, 1},                  {"temp_QEMT_dict1.dic", "temp_QEMT_dict_sh2.dic", 2},
      {nullptr, nullptr, -1},                               {"temp_QEMT_dict1.dic", "temp_QEMT_dict_sh2.dic", 2},
      {"temp_QEMT_dict3.dic", nullptr, 1},                  {"temp_QEMT_dict3.dic", nullptr, 1},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(load(step.general, step.shortList));
    EXPECT_EQ(number("zebra"), step.zebra) << (step.general ? step.general : "none");
  }
  // The same name with other words (and another size) is read again.
  writeDictionary("temp_QEMT_dict3.dic", dictionaryText({}, {"moose", "elk", "zebra"}));
  ASSERT_TRUE(load("temp_QEMT_dict3.dic"));
  EXPECT_EQ(number("zebra"), 3);
  EXPECT_EQ(number("elk"), 2);
}

TEST_F(DictionaryTest, ArenaHoldsManyShortLines) {
  // Empty lines take four arena bytes for one file byte; a short list is
  // loaded into the same arena.
  writeDictionary("temp_QEMT_dict2.dic", dictionaryText({}, std::vector<std::string>(60000, "")) + "cat\n");
  ASSERT_TRUE(load("temp_QEMT_dict2.dic"));
  EXPECT_EQ(number(""), 1);
  EXPECT_EQ(number("cat"), 2);

  std::vector<std::string> many;
  for (int i = 0; i < 40000; ++i)  // base 23, so that no two share a hash
    many.push_back({char('a' + i / 12167), char('a' + i / 529 % 23), char('a' + i / 23 % 23),
                    char('a' + i % 23)});
  writeDictionary("temp_QEMT_dict_sh3.dic", dictionaryText({}, many));
  writeDictionary("temp_QEMT_dict4.dic", dictionaryText({}, {"tiny"}));
  ASSERT_TRUE(load("temp_QEMT_dict4.dic", "temp_QEMT_dict_sh3.dic"));
  EXPECT_EQ(number("tiny"), 40001);
}

TEST_F(DictionaryTest, DictionaryOffLoadsNoWords) {
  writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
  ASSERT_TRUE(load("temp_QEMT_dict1.dic", nullptr, 0x4C));
  EXPECT_EQ(wrtEngine.dictionary().words().nextNumber(), 0);
  EXPECT_EQ(number("the"), -1);
  EXPECT_FALSE(wrtEngine.dictionary().codes().mustEscape(0x80));
}

}  // namespace
}  // namespace tolvy_wrt_test
