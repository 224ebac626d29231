// The text transform through the real program: the order of a mixed file
// list, dictionaries found beside the program, a dictionary missing at
// extraction, and inputs that must not hold the run up.
//
// Each test runs its own copy of the program from a scratch directory, so
// that the dictionaries beside it are exactly the ones the test puts there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using tolvy_test::readFile;
using tolvy_test::run;
using tolvy_test::RunResult;
using tolvy_test::ScratchDir;
using tolvy_test::shellQuote;
using tolvy_test::writeFile;

// Copies the program into dir; returns the copy's path, quoted.
std::string programIn(const ScratchDir& dir) {
  const std::string copy = dir.file("tolvy");
  const RunResult r = run("cp " + shellQuote(tolvy_test::tolvyBinary()) + " " + shellQuote(copy), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return shellQuote(copy);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool sameBytes(const std::string& a, const std::string& b) { return readFile(a) == readFile(b); }

// The names of an archive's list, in order.
std::vector<std::string> listedNames(const std::string& archive) {
  const std::vector<uint8_t> bytes = readFile(archive);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> names;
  size_t at = text.find("\r\n") + 2;  // after the header line
  while (at < text.size() && text[at] != '\x1a') {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    const size_t tab = text.find('\t', at);
    names.push_back(text.substr(tab + 1, end - tab - 1));
    at = end + 2;
  }
  return names;
}

std::string prose(int times) {
  std::string t;
  for (int i = 0; i < times; ++i)
    t += "The cat sat on the mat, and it was not happy. It would have been there for the day.\n";
  return t;
}

std::string randomBytes(size_t n, uint32_t seed, const std::string& head = "") {
  std::mt19937 rng(seed);
  std::string s = head;
  while (s.size() < n) s += char(rng());
  return s;
}

TEST(TextTransformProgram, MixedListIsOrderedByDetection) {
  // With only the built-in dictionary: text first, then the rest of type 4
  // (a binary file that no dictionary fits, A = -1), then the "MZ" files,
  // then the files of excluded extensions (type 0). Files that skip the
  // text detection carry the values of the latest one, or the start values
  // (0, 0, 0) before any: so mz0 precedes mz1, which follows text, and
  // two.tar (after text2) precedes one.tar (after data.bin). Equal keys
  // keep the order given.
  ScratchDir bin, src, dst, arcDir;
  const std::string tolvy = programIn(bin);
  writeFile(src.file("mz0.exe"), randomBytes(600, 1, "MZ"));
  writeFile(src.file("text1.txt"), prose(30));
  writeFile(src.file("mz1.exe"), randomBytes(700, 2, "MZ"));
  writeFile(src.file("data.bin"), randomBytes(3000, 3));
  writeFile(src.file("mz2.exe"), randomBytes(800, 4, "MZ"));
  writeFile(src.file("one.tar"), prose(20));
  writeFile(src.file("text2.txt"), prose(40));
  writeFile(src.file("two.tar"), randomBytes(900, 5));
  const std::vector<std::string> given = {"mz0.exe", "text1.txt", "mz1.exe",   "data.bin",
                                          "mz2.exe", "one.tar",   "text2.txt", "two.tar"};
  std::string names;
  for (const std::string& n : given) names += " " + n;
  const std::string arc = arcDir.file("arc");
  const RunResult c = run(tolvy + " -1 " + shellQuote(arc) + names, src.path());
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(listedNames(arc),
            (std::vector<std::string>{"text1.txt", "text2.txt", "data.bin", "mz0.exe", "mz1.exe",
                                      "mz2.exe", "two.tar", "one.tar"}));
  EXPECT_NE(c.out.find("text1.txt: -> "), std::string::npos) << c.out;
  const RunResult x = run(tolvy + " " + shellQuote(arc), dst.path());
  ASSERT_EQ(x.status, 0) << x.err;
  for (const std::string& n : given) EXPECT_TRUE(sameBytes(src.file(n), dst.file(n))) << n;
}

// A dictionary of 300 made-up words ("k" and three letters a..w, whose
// hashes all differ) and a text of them.
std::string madeUpWord(int n) {
  return std::string{'k', char('a' + n % 23), char('a' + n / 23 % 23), char('a' + n / 529 % 23)};
}
std::string madeUpDictionary() {
  std::string d = "80000\n";
  for (int i = 0; i < 12; ++i) d += "\n";
  for (int i = 0; i < 300; ++i) d += madeUpWord(i) + "\n";
  return d;
}
std::string madeUpText() {
  std::mt19937 rng(9);
  std::string t;
  while (t.size() < 20000) t += madeUpWord(int(rng() % 300)) + (rng() % 9 ? " " : ".\n");
  return t;
}

TEST(TextTransformProgram, DictionaryBesideTheProgramIsFoundAndRequired) {
  // The dictionary's name is found ignoring case and recorded lower-cased
  // ("_names"); extraction finds it again beside the program, which runs
  // from another directory. Where it is missing, the file that needs it is
  // not extracted, and the files after it still are.
  ScratchDir withDictionary, without, src, dst1, dst2, arcDir;
  const std::string tolvyA = programIn(withDictionary);
  const std::string tolvyB = programIn(without);
  writeFile(withDictionary.file("temp_QEMT_dict_Names.DIC"), madeUpDictionary());
  writeFile(src.file("names.txt"), madeUpText());
  writeFile(src.file("plain.txt"), prose(30));
  const std::string arc = arcDir.file("arc");
  const RunResult c = run(tolvyA + " -0 " + shellQuote(arc) + " plain.txt names.txt", src.path());
  ASSERT_EQ(c.status, 0) << c.err;
  // The made-up dictionary comes after the built-in one, so its text is
  // listed first; at level 0 its stream header can be seen in the archive.
  EXPECT_EQ(listedNames(arc), (std::vector<std::string>{"names.txt", "plain.txt"}));
  const std::vector<uint8_t> bytes = readFile(arc);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(std::string("\x00\x00\x06_names", 9)),
            std::string::npos);

  const RunResult x1 = run(tolvyA + " " + shellQuote(arc), dst1.path());
  EXPECT_EQ(x1.status, 0) << x1.err;
  EXPECT_TRUE(sameBytes(src.file("names.txt"), dst1.file("names.txt")));
  EXPECT_TRUE(sameBytes(src.file("plain.txt"), dst1.file("plain.txt")));

  const RunResult x2 = run(tolvyB + " " + shellQuote(arc), dst2.path());
  EXPECT_EQ(x2.status, 1);
  EXPECT_NE(x2.out.find("Can't open dictionary " + without.path() + "/./temp_QEMT_dict_names.dic\n"),
            std::string::npos)
      << x2.out;
  EXPECT_EQ(x2.out.find("names.txt: extracted"), std::string::npos) << x2.out;
  EXPECT_NE(x2.out.find("not extracted"), std::string::npos) << x2.out;
  EXPECT_NE(x2.err.find("names.txt"), std::string::npos) << x2.err;
  EXPECT_NE(x2.err.find("temp_QEMT_dict_names.dic"), std::string::npos) << x2.err;
  EXPECT_FALSE(exists(dst2.file("names.txt")));
  EXPECT_TRUE(sameBytes(src.file("plain.txt"), dst2.file("plain.txt")));
}

TEST(TextTransformProgram, TypeByte3SelectsTheTextDecoderToo) {
  // Only 4 is written; 3 read from an archive decodes the same stream.
  ScratchDir src, dst, arcDir;
  const std::string tolvy = shellQuote(tolvy_test::tolvyBinary());
  writeFile(src.file("a.txt"), prose(30));
  const std::string arc = arcDir.file("arc");
  ASSERT_EQ(run(tolvy + " -0 " + shellQuote(arc) + " a.txt", src.path()).status, 0);
  std::vector<uint8_t> bytes = readFile(arc);
  const size_t typeByte = std::string(bytes.begin(), bytes.end()).find('\x1a') + 1;
  ASSERT_LT(typeByte, bytes.size());
  ASSERT_EQ(bytes[typeByte], 4);
  bytes[typeByte] = 3;
  writeFile(arc, bytes);
  const RunResult x = run(tolvy + " " + shellQuote(arc), dst.path());
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_TRUE(sameBytes(src.file("a.txt"), dst.file("a.txt")));
}

TEST(TextTransformProgram, UnwritableDictionaryFileIsAWarning) {
  // A directory in the way of "./temp_QEMT_dict1.dic": the run warns and
  // goes on, and text is still transformed with the built-in dictionary.
  ScratchDir src, dst, arcDir;
  const std::string tolvy = shellQuote(tolvy_test::tolvyBinary());
  ASSERT_EQ(run("mkdir temp_QEMT_dict1.dic", src.path()).status, 0);
  writeFile(src.file("a.txt"), prose(30));
  const std::string arc = arcDir.file("arc");
  const RunResult c = run(tolvy + " -1 " + shellQuote(arc) + " a.txt", src.path());
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.err.find("warning"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("temp_QEMT_dict1.dic"), std::string::npos) << c.err;
  EXPECT_NE(c.out.find("(text)"), std::string::npos) << c.out;
  const RunResult x = run(tolvy + " " + shellQuote(arc), dst.path());
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_TRUE(sameBytes(src.file("a.txt"), dst.file("a.txt")));
}

TEST(TextTransformProgram, DeviceIsLeftOut) {
  // /dev/zero is no regular file: it is left out like a file that cannot
  // be opened, and never read.
  if (!exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  ScratchDir src, arcDir;
  const std::string arc = arcDir.file("arc");
  const RunResult c =
      run("timeout 60 " + shellQuote(tolvy_test::tolvyBinary()) + " -1 " + shellQuote(arc) + " /dev/zero",
          src.path());
  EXPECT_EQ(c.status, 1) << c.out << c.err;
  EXPECT_NE(c.err.find("/dev/zero: not a regular file, left out"), std::string::npos) << c.err;
  EXPECT_EQ(listedNames(arc), std::vector<std::string>{});
}

}  // namespace
