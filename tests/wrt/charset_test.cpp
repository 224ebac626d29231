// Dictionaries with charset pairs: the pair is chosen from the text's
// letters, the text is mapped to the dictionary's alphabet and back.
#include "wrt_test_support.h"

namespace tolvy_wrt_test {
namespace {


Bytes repeat(const Bytes& piece, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class CharsetTest : public WrtTest {};

TEST_F(CharsetTest, PairChosenByLettersAndMapped) {
  // Pair 0 (the dictionary's alphabet): e-acute E9/C9, e-grave E8/C8. Pair
  // 1 gives the same letters in another code page: 82/90 and 8A/D4.
  writeDictionary("temp_QEMT_dict1.dic",
                  dictionaryText({"\xC9\xC8", "\xE9\xE8", "\x90\xD4", "\x82\x8A"},
                                 {"caf\xE9", "pr\xE8s", "the", "is"}));
  rescan();
  const Bytes text = repeat("Caf\x82 is pr\x8As the caf\x82, PR\xD4S. ", 40);
  EXPECT_EQ(detect(text), 0x4CC);
  EXPECT_EQ(wrtEngine.detection().chosenDictionary, 0);
  EXPECT_TRUE(wrtEngine.detector().isDictionaryLetter(0x82));
  const Bytes stream = encode(text);
  EXPECT_EQ(wrtEngine.dictionary().charsetIndex(), 1);
  EXPECT_EQ(hex(stream.substr(4, 6)), hex(Bytes("\x5B\x20\x01\x00\x01\x31", 6)));
  // "Caf\x82" is word 1 capitalised, "pr\x8As" word 2; in capitals the
  // pair's upper letters are code bytes and so escaped.
  // Code bytes skip the pair's letters: 80 81 83 84 for words 1 to 4.
  EXPECT_EQ(hex(body(stream).substr(0, 10)), hex("\x7F\x80 \x84 \x81 \x83 \x80"));
  EXPECT_EQ(decode(stream), text);
  // The pair's letters are no code bytes; pair 0's are, so in this text's
  // code page they are escaped.
  EXPECT_FALSE(wrtEngine.dictionary().codes().isCodeByte(0x82));
  const Bytes other = repeat("caf\x82 caf\x82 caf\x82 is the \xE9t\xE9. ", 40);
  const Bytes otherStream = encode(other);
  EXPECT_EQ(wrtEngine.dictionary().charsetIndex(), 1);
  EXPECT_EQ(hex(body(otherStream).substr(0, 15)),
            hex("\x80 \x80 \x80 \x84 \x83 \x06\xE9t\x06\xE9"));
  EXPECT_EQ(decode(otherStream), other);
}

TEST_F(CharsetTest, OwnAlphabetWhenItsLettersOccur) {
  writeDictionary("temp_QEMT_dict1.dic",
                  dictionaryText({"\xC9\xC8", "\xE9\xE8", "\x90\xD4", "\x82\x8A"},
                                 {"caf\xE9", "pr\xE8s", "the", "is"}));
  rescan();
  const Bytes text = repeat("Caf\xE9 is pr\xE8s the caf\xE9, PR\xC8S. ", 40);
  const Bytes stream = encode(text);
  EXPECT_EQ(wrtEngine.dictionary().charsetIndex(), 0);
  EXPECT_EQ(hex(body(stream).substr(0, 4)), hex("\x7F\x80 \x83"));
  EXPECT_EQ(decode(stream), text);
}

TEST_F(CharsetTest, PairFiveTransliteratesTheDictionary) {
  // No letters of pairs 0..4 occur but line 13 is not empty: pair 5. The
  // dictionary's words are moved to pair 5's letters and no letter mapping
  // is used afterwards, on either side.
  writeDictionary("temp_QEMT_dict1.dic",
                  dictionaryText({"\xC9", "\xE9", "", "", "", "", "", "", "", "", "\x90", "\x82"},
                                 {"the", "caf\xE9", "is"}));
  rescan();
  const Bytes text = repeat("the AB\x82 is caf\x82 THE\x82 ", 40);
  const Bytes stream = encode(text, 0x4C4);  // no punctuation spacing
  EXPECT_EQ(wrtEngine.dictionary().charsetIndex(), 5);
  EXPECT_EQ(stream[6], '\x05');
  // The tables are cleared after loading.
  EXPECT_EQ(wrtEngine.dictionary().charsets().lowerPosition(5, 0x82), 0);
  const uint8_t* second = wrtEngine.dictionary().words().text(2);
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(second), 4), "caf\x82");
  EXPECT_FALSE(wrtEngine.dictionary().codes().isCodeByte(0x82));
  EXPECT_EQ(hex(body(stream).substr(0, 8)), hex("\x80 \x0E" "ab\x82 \x83"));
  EXPECT_EQ(decode(stream), text);
}

TEST_F(CharsetTest, ShortListPairsReplaceTheGeneralOnes) {
  writeDictionary("temp_QEMT_dict1.dic",
                  dictionaryText({"\xC9", "\xE9"}, {"caf\xE9", "the", "is", "and", "on"}));
  writeDictionary("temp_QEMT_dict_sh1.dic", dictionaryText({"\xC8", "\xE8"}, {"pr\xE8s"}));
  rescan();
  const Bytes text = repeat("pr\xE8s pr\xE8s pr\xE8s the caf\xE9 ", 40);
  const Bytes stream = encode(text);
  ASSERT_EQ(wrtEngine.detection().chosenShortDictionary, 1);
  ASSERT_EQ(wrtEngine.detection().chosenDictionary, 0);
  EXPECT_EQ(hex(stream.substr(6, 6)), hex(Bytes("\x00\x01\x31\x01\x31", 5) + "\x80"));
  // E8 is a letter (the short list's pair), E9 no longer is: escaped.
  EXPECT_FALSE(wrtEngine.dictionary().codes().isCodeByte(0xE8));
  EXPECT_TRUE(wrtEngine.dictionary().codes().mustEscape(0xE9));
  EXPECT_EQ(decode(stream), text);
}

}  // namespace
}  // namespace tolvy_wrt_test
