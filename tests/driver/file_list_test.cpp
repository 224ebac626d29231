// List lines, readLine, names and the ordering key.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/file_list.h"
#include "driver/transforms/transform_factory.h"

namespace tolvy {
namespace {

LineReader lineReader;
const char* readLine(FILE* f, bool* cut = nullptr) { return lineReader.read(f, cut); }

FILE* memoryStream(const std::string& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

TEST(ReadLine, LineRules) {
  FILE* f = memoryStream(std::string("ab\r\nc\rd\n\nlast"));
  EXPECT_STREQ(readLine(f), "ab");
  EXPECT_STREQ(readLine(f), "cd");  // CR dropped wherever it stands
  EXPECT_STREQ(readLine(f), "");
  EXPECT_EQ(readLine(f), nullptr);  // a last line without LF is lost
  std::fclose(f);
  f = memoryStream(std::string("x\x1ay\n"));
  EXPECT_EQ(readLine(f), nullptr);  // Ctrl-Z ends it, returning none
  EXPECT_STREQ(readLine(f), "y");
  std::fclose(f);
}

TEST(ReadLine, CutsAt511AndDropsTheNextByte) {
  std::string longLine(511, 'a');
  FILE* f = memoryStream(longLine + "XYZ\n");
  bool cut = false;
  EXPECT_EQ(std::string(readLine(f, &cut)), longLine);
  EXPECT_TRUE(cut);
  EXPECT_STREQ(readLine(f, &cut), "YZ");  // X was consumed and dropped
  EXPECT_FALSE(cut);
  std::fclose(f);
  // Exactly 511 bytes then CR LF: the CR is the dropped byte, the LF reads
  // as an empty line of its own. This is why list lines stop at 510.
  f = memoryStream(longLine + "\r\n");
  EXPECT_EQ(std::string(readLine(f)), longLine);
  EXPECT_STREQ(readLine(f), "");
  std::fclose(f);
  f = memoryStream(std::string(510, 'b') + "\r\nnext\n");
  EXPECT_EQ(std::string(readLine(f)), std::string(510, 'b'));
  EXPECT_STREQ(readLine(f), "next");
  std::fclose(f);
}

TEST(NameRules, StorableNames) {
  EXPECT_TRUE(nameIsStorable("a.txt", 12345));
  EXPECT_FALSE(nameIsStorable("a\nb", 1));
  EXPECT_FALSE(nameIsStorable("a\rb", 1));
  EXPECT_FALSE(nameIsStorable("a\x1a" "b", 1));
  // "12345" TAB name: 6 + name bytes at most 510.
  EXPECT_TRUE(nameIsStorable(std::string(504, 'n'), 12345));
  EXPECT_FALSE(nameIsStorable(std::string(505, 'n'), 12345));
  EXPECT_TRUE(nameIsStorable("", 0));
}

TEST(NameRules, ExtractionNames) {
  struct Case {
    const char* name;
    NameSafety expected;
  } cases[] = {
      {"a.txt", NameSafety::kSafe},         {"dir/a.txt", NameSafety::kSafe},
      {"..a", NameSafety::kSafe},           {"a..", NameSafety::kSafe},
      {"", NameSafety::kEmpty},             {"/etc/passwd", NameSafety::kAbsolute},
      {"..", NameSafety::kParentReference}, {"../x", NameSafety::kParentReference},
      {"a/../../x", NameSafety::kParentReference}, {"a/..", NameSafety::kParentReference},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyExtractName(c.name), c.expected) << c.name;
}

TEST(Transforms, ExcludedExtensions) {
  struct Case {
    const char* name;
    bool excluded;
  } cases[] = {{"MAIN.CPP", true},  {"a.H", true},           {"x.tar", true},
               {"x.ini", true},     {"archive.tar.gz", false}, {"noext", false},
               {"dir.c/file", false}, {"a.txt", false},        {".c", true},
               {"a.cc", false}};
  for (const Case& c : cases) EXPECT_EQ(hasExcludedExtension(c.name), c.excluded) << c.name;
}

TEST(Ordering, KeysPutTextFirstThenX86ThenTheRest) {
  // Only the built-in dictionary: A is 0 or -1, B is -1.
  int32_t text = orderKey(0, 4, -1, 0x4CC);
  int32_t textNoPunct = orderKey(0, 4, -1, 0x4C4);
  int32_t x86 = orderKey(0, 2, -1, 0x4CC);
  int32_t plain = orderKey(0, 0, -1, 0x4CC);
  EXPECT_LT(text, textNoPunct);  // larger modeFlags first
  EXPECT_LT(textNoPunct, x86);
  EXPECT_LT(x86, plain);
  EXPECT_GT(orderKey(-1, 0, -1, 0), 0);
  EXPECT_GT(orderKey(254, 4, 254, 2047), 0);
  EXPECT_EQ(orderKey(0, 0, 0, 0), 524271 * 2048);
}

}  // namespace
}  // namespace tolvy
