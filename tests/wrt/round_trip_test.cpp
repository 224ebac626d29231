// Encode -> decode round trips: random texts under every flag shape, the
// corpus with three kinds of dictionary, and random damage to streams.
#include <dirent.h>

#include <algorithm>
#include <random>
#include <unordered_map>

#include "wrt/builtin_dictionary.h"
#include "wrt_test_support.h"

namespace tolvy_wrt_test {
namespace {


uint32_t lengthField(const Bytes& s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint8_t(s[1]) << 16) | (uint8_t(s[2]) << 8) |
         uint8_t(s[3]);
}

class RoundTripTest : public WrtTest {
 protected:
  // Encodes (with the detection's flags when flags < 0), decodes, and checks
  // the text, the byte count and the length bound the extraction relies on.
  void roundTrip(const Bytes& text, const std::string& what, int flags = -1) {
    const Bytes stream = encode(text, flags);
    ASSERT_GE(stream.size(), 10u) << what;
    EXPECT_EQ(lengthField(stream), stream.size()) << what;
    EXPECT_LE(stream.size(), 4 * text.size() + 523) << what;
    int taken = 0;
    const Bytes back = decode(stream, text.size() + 1, &taken);
    if (back != text) {
      size_t at = 0;
      while (at < back.size() && at < text.size() && back[at] == text[at]) ++at;
      ADD_FAILURE() << what << ": differs at " << at << " of " << text.size() << " (decoded "
                    << back.size() << "), flags " << std::hex << wrtEngine.detection().modeFlags;
      return;
    }
    EXPECT_EQ(taken, int(stream.size())) << what;
    EXPECT_EQ(wrtEngine.decodeFailure(), nullptr) << what;
  }
};

// Random text from pieces that exercise every path of the encoder.
Bytes randomText(std::mt19937& rng, size_t length) {
  static const char* const pieces[] = {
      "the", "The", "THE", "cat", "Cat", "CAT", "dog", "nasa", "NASA", "is", "he", "He",
      "abandonment", "abandonments", "preheated", "Preheated", "PREHEATED", "heated", "HeLLo",
      "ab", "x", "Q", "qq", " ", " ", " ", "  ", ",", ".", ". ", "(", ")", "\r\n", "\n", "\n ",
      "\t", "1", "42", "-", "'", "\"", "<b>", "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC2\xA0",
      "\x06", "\x07", "\x08", "\x0C", "\x0E", "\x7F", "\x80", "\xE9", "\xFF", "\xC3", "\x01",
      "zqaaab", "zqaaabs"};
  Bytes t;
  std::uniform_int_distribution<size_t> pick(0, sizeof pieces / sizeof *pieces - 1);
  std::uniform_int_distribution<int> letter(0, 51);
  while (t.size() < length) {
    if (rng() % 50 == 0) {  // a run of random letters, sometimes very long
      size_t n = rng() % 7 == 0 ? 1000 + rng() % 1100 : rng() % 12;
      bool caps = rng() % 2;
      for (size_t i = 0; i < n; ++i) {
        int l = letter(rng);
        t += caps ? char('A' + l % 26) : char(l < 26 ? 'a' + l : 'A' + l - 26);
      }
    } else {
      t += pieces[pick(rng)];
    }
  }
  return t;
}

TEST_F(RoundTripTest, RandomTextsUnderEveryFlagShape) {
  writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
  rescan();
  std::mt19937 rng(12345);
  const int shapes[] = {0xC0, 0xC4, 0xC8, 0xCC, 0x4C4, 0x4C5, 0x4CC, 0x4CD, 0x4C0, 0x4C9};
  for (int round = 0; round < 40; ++round) {
    const Bytes text = randomText(rng, 200 + rng() % 3000);
    for (int flags : shapes) roundTrip(text, "round " + std::to_string(round), flags);
  }
  // Texts made only of valid UTF-8 pairs keep utf8Latin1 through the encoder.
  roundTrip("caf\xC3\xA9 the \xC3\xA9t\xC3\xA9, \xC2\xA0 THE", "UTF-8", 0x4CD);
  EXPECT_NE(wrtEngine.detection().modeFlags & tolvy::kUtf8Latin1, 0);
}

TEST_F(RoundTripTest, WorkedExamplesWithTheBuiltInDictionary) {
  ASSERT_GT(tolvy::builtInDictionarySize(), 300000u) << "the built-in dictionary is missing";
  // The scratch directory is empty: the built-in dictionary is the only one.
  const Bytes texts[] = {
      "The cat, (dog).", "NASA is", "abandonments", "preheated", "dog.", "dog. ", "ABc", "HeLLo",
      "x.y", "\x80\x06\x08\x07\x0C\x0E\x7F", Bytes(2000, 'Q'), Bytes(1023, 'Q') + "qz",
      Bytes(2000, 'q'), "caf\xC3\xA9 the \xE9t\xE9", "caf\xC3\xA9 THE \xC3\xA9t\xC3\xA9.",
      "The cat sat on the mat, and it was not happy.\r\n", ""};
  for (const Bytes& text : texts) {
    for (int flags : {0x4CD, 0x4CC, 0x4C4, 0xC0}) roundTrip(text, hex(text.substr(0, 40)), flags);
    const Bytes stream = encode(text, 0x4CC);
    EXPECT_EQ(hex(stream.substr(4, 6)), hex(Bytes("\x5B\x20\x00\x00\x01\x31", 6)));
  }
}

TEST_F(RoundTripTest, OneAndTwoByteFiles) {
  writeDictionary("temp_QEMT_dict1.dic", dictionaryText({}, {"a", "the", "x"}));
  rescan();
  for (int a = 0; a < 256; ++a) {
    roundTrip(Bytes(1, char(a)), "byte " + std::to_string(a), 0x4CD);
    for (int b : {32, 97, 195})
      roundTrip(Bytes{char(a), char(b)}, "bytes " + std::to_string(a) + " " + std::to_string(b), 0x4CC);
  }
}

std::vector<std::string> corpusFiles(bool large) {
  std::vector<std::string> files;
  const std::string root = tolvy_test::corpusDir();
  const std::vector<std::string> folders =
      large ? std::vector<std::string>{"large"}
            : std::vector<std::string>{"calgary", "canterbury", "artificial", "misc"};
  for (const std::string& folder : folders) {
    if (DIR* d = opendir((root + "/" + folder).c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') files.push_back(root + "/" + folder + "/" + e->d_name);
      closedir(d);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A dictionary of the text's own words, most frequent first, so that codes
// of every length and many partial matches occur.
std::string dictionaryOf(const Bytes& text) {
  std::unordered_map<std::string, int> counts;
  std::string w;
  for (char ch : text + " ") {
    if (ch >= 'a' && ch <= 'z') {
      w += ch;
    } else if (ch >= 'A' && ch <= 'Z') {
      w += char(ch + 32);
    } else if (!w.empty()) {
      if (w.size() < 40) ++counts[w];
      w.clear();
    }
  }
  std::vector<std::pair<int, std::string>> order;
  for (auto& e : counts) order.push_back({-e.second, e.first});
  std::sort(order.begin(), order.end());
  std::vector<std::string> words;
  for (auto& e : order) words.push_back(e.second);
  if (words.size() > 43600) words.resize(43600);
  return dictionaryText({}, words);
}

// Bridges the helper above to the protected members.
class CorpusRoundTrip : public RoundTripTest {
 public:
  void run(bool large) {
    if (tolvy_test::corpusDir().empty()) GTEST_SKIP() << "no test corpus (../shared/corpus)";
    ASSERT_GT(tolvy::builtInDictionarySize(), 300000u) << "the built-in dictionary is missing";
    for (const std::string& path : corpusFiles(large)) {
      auto v = tolvy_test::readFile(path);
      const Bytes text(v.begin(), v.end());
      writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
      rescan();
      roundTrip(text, path + " (fixture dictionary)");
      writeDictionary("temp_QEMT_dict1.dic", dictionaryOf(text));
      rescan();
      roundTrip(text, path + " (its own words)");
      std::remove(dir->file("temp_QEMT_dict1.dic").c_str());
      rescan();
      roundTrip(text, path + " (built-in dictionary)");
    }
  }
};

TEST_F(CorpusRoundTrip, SmallFiles) { run(false); }
TEST_F(CorpusRoundTrip, LargeFilesLong) { run(true); }

TEST_F(RoundTripTest, RandomDamageIsHandled) {
  // Streams of real texts with random bytes changed, cut or appended:
  // decoding ends, stays within its buffers (run under a sanitizer to see)
  // and never gives more than a bounded amount of text.
  writeDictionary("temp_QEMT_dict1.dic", fixtureDictionary());
  rescan();
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    wrtEngine.startRun();  // a damaged stream would end the bodies of the run's later streams
    const Bytes text = randomText(rng, 50 + rng() % 400);
    Bytes stream = encode(text, round % 2 ? 0x4CD : 0x4CC, 0);
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % stream.size();
      switch (rng() % 4) {
        case 0: stream[at] = char(rng()); break;
        case 1: stream.resize(at + 1); break;
        case 2: stream.insert(at, 1, char(rng())); break;
        default: stream[at] = char(stream[at] ^ (1 << (rng() % 8))); break;
      }
    }
    testing::internal::CaptureStdout();
    const Bytes out = decode(stream, 1u << 20);
    testing::internal::GetCapturedStdout();
    EXPECT_LE(out.size(), stream.size() * 511) << round;
  }
}

}  // namespace
}  // namespace tolvy_wrt_test
