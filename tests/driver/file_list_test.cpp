// List lines, readLine, names and the ordering key.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/content_hash.h"
#include "driver/fatal_error.h"
#include "driver/file_list.h"
#include "driver/list_line_check.h"
#include "driver/transforms/transform_factory.h"

namespace tolvy {
namespace {

// One reader serves the ReadLine tests. Each result is compared or copied before the next read, so
// no test relies on a line outliving the following call.
LineReader lineReader;
// cut may be null. Otherwise each call sets it anew, to false again after a line that was not cut.
const char* readLine(FILE* f, bool* cut = nullptr) { return lineReader.read(f, cut); }

// Writes by length, so NUL and Ctrl-Z bytes reach the file too. The caller closes the stream.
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
  // The x before the Ctrl-Z is lost with it, but the stream stands just behind the Ctrl-Z, so the
  // next call goes on with y.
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
  // With 510 bytes there is still room to read the CR and drop it, so the LF ends this same line
  // and the next one starts where it should.
  f = memoryStream(std::string(510, 'b') + "\r\nnext\n");
  EXPECT_EQ(std::string(readLine(f)), std::string(510, 'b'));
  EXPECT_STREQ(readLine(f), "next");
  std::fclose(f);
}

TEST(NameRules, StorableNames) {
  // A name is storable when readLine would give its list line back unchanged: LF would end the
  // line early, CR would vanish and Ctrl-Z would end the list.
  EXPECT_TRUE(nameIsStorable("a.txt", 12345));
  EXPECT_FALSE(nameIsStorable("a\nb", 1));
  EXPECT_FALSE(nameIsStorable("a\rb", 1));
  // The literal is split because b is a hex digit and would otherwise become part of the \x1a
  // escape.
  EXPECT_FALSE(nameIsStorable("a\x1a" "b", 1));
  // "12345" TAB name: 6 + name bytes at most 510.
  EXPECT_TRUE(nameIsStorable(std::string(504, 'n'), 12345));
  // 5 digits, the TAB and 505 bytes make 511, one more than a list line may have.
  EXPECT_FALSE(nameIsStorable(std::string(505, 'n'), 12345));
  // An empty name can be stored, although classifyExtractName reports it as kEmpty.
  EXPECT_TRUE(nameIsStorable("", 0));
}

TEST(ContentHash, MatchesTheLibrarysTestVectorAndOneShotHashing) {
  // xxHash's documented value for the empty input, seed 0.
  ContentHash empty;
  EXPECT_EQ(empty.digest(), 0x2D06800538D394C2ull);
  // Bytes added one by one (across the internal block), in runs, and after
  // a reset hash as the whole input at once.
  std::string data;
  // i * 7 alone would repeat every 256 bytes. The i >> 5 adds 8 more per 256 bytes, so
  // neighbouring blocks differ and a swapped or repeated block changes the hash.
  for (int i = 0; i < 10000; ++i) data += char(i * 7 + (i >> 5));
  ContentHash h;
  // This byte must leave no trace after the reset, or the digest below would differ from the
  // one-shot hash.
  h.add('x');
  h.reset();
  for (size_t i = 0; i < 5000; ++i) h.add(static_cast<unsigned char>(data[i]));
  // The run comes between single bytes, so bytes still held back from the single adds have to be
  // hashed before it, and those after it behind it.
  h.add(data.data() + 5000, 3000);
  for (size_t i = 8000; i < data.size(); ++i) h.add(static_cast<unsigned char>(data[i]));
  EXPECT_EQ(h.digest(), XXH3_64bits(data.data(), data.size()));
  EXPECT_EQ(h.digest(), XXH3_64bits(data.data(), data.size()));  // digest leaves the state alone
}

TEST(ListFields, FormatAndParseBack) {
  ListFields f;
  // Without fields the text is empty, so the line stays a plain size, TAB and name.
  EXPECT_EQ(formatListFields(f), "");
  f.hasChecksum = true;
  f.checksum = 0x0123456789abcdefull;
  f.hasMode = true;
  f.mode = 0644;
  f.hasMtime = true;
  f.mtime = 1766361600;
  // Each field brings its own leading space, so the text can follow the size's digits directly.
  // The checksum keeps its leading zero (16 digits) and the mode is octal.
  const std::string text = formatListFields(f);
  EXPECT_EQ(text, " xxh3=0123456789abcdef mode=0644 mtime=1766361600");
  const ListFields back = parseListFields(text.data(), text.data() + text.size());
  EXPECT_TRUE(back.hasChecksum && back.hasMode && back.hasMtime);
  EXPECT_EQ(back.checksum, f.checksum);
  EXPECT_EQ(back.mode, f.mode);
  EXPECT_EQ(back.mtime, f.mtime);
}

TEST(ListFields, UnknownAndMalformedFieldsAreIgnored) {
  // The time needs a marker of its own, -12345, because negative times such as -86400 are valid
  // and must be read.
  struct Case {
    const char* text;  // what follows the size's digits, up to the TAB
    int checksum;      // -1: none read, else the low byte expected
    int mode;          // -1: none read
    long long mtime;   // -12345: none read
  } cases[] = {
      {"", -1, -1, -12345},
      {" xxh3=00000000000000ab", 0xab, -1, -12345},
      {"  xxh3=00000000000000ab  ", 0xab, -1, -12345},   // extra spaces
      {" xxh3=00000000000000AB", -1, -1, -12345},        // upper-case hex
      {" xxh3=0000000000000ab", -1, -1, -12345},         // 15 digits
      {" xxh3=00000000000000abc", -1, -1, -12345},       // 17 digits
      {" xxh3=00000000000000ag", -1, -1, -12345},
      {"xxh3=00000000000000ab", -1, -1, -12345},         // glued to the size
      {"!xxh3=00000000000000ab mode=0600", -1, 0600, -12345},
      {" Xxh3=00000000000000ab", -1, -1, -12345},        // key not lower-case
      {" xx-h3=00000000000000ab", -1, -1, -12345},
      {" =00000000000000ab", -1, -1, -12345},
      {" xxh3", -1, -1, -12345},
      {" xxh3=", -1, -1, -12345},
      {" future=1 xxh3=00000000000000cd k9=a=b", 0xcd, -1, -12345},  // unknown keys
      {" xxh3=00000000000000ab xxh3=00000000000000cd", 0xab, -1, -12345},  // first counts
      {" xxh3=bad xxh3=00000000000000cd", 0xcd, -1, -12345},  // first well-formed
      {" mode=7 mode=0755", -1, 07, -12345},
      {" mode=07777", -1, -1, -12345},  // five digits
      {" mode=0800", -1, -1, -12345},
      {" mode=4755", -1, 04755, -12345},
      {" mtime=0", -1, -1, 0},
      {" mtime=-86400", -1, -1, -86400},
      {" mtime=12x", -1, -1, -12345},
      {" mtime=-", -1, -1, -12345},
      {" mtime=9999999999999999999999", -1, -1, -12345},  // beyond 64 bits
      {" mtime=+5", -1, -1, -12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string t = c.text;
    const ListFields f = parseListFields(t.data(), t.data() + t.size());
    // A malformed value must leave its flag unset, so a caller that tests the flag does not take
    // it for a real one.
    EXPECT_EQ(f.hasChecksum, c.checksum >= 0);
    if (c.checksum >= 0) {
      EXPECT_EQ(f.checksum, static_cast<uint64_t>(c.checksum));
    }
    EXPECT_EQ(f.hasMode, c.mode >= 0);
    if (c.mode >= 0) {
      EXPECT_EQ(f.mode, static_cast<unsigned>(c.mode));
    }
    EXPECT_EQ(f.hasMtime, c.mtime != -12345);
    if (c.mtime != -12345) {
      EXPECT_EQ(f.mtime, c.mtime);
    }
  }
}

TEST(ListFields, ReadListTakesSizeAndNameAsEveryReaderDoes) {
  FILE* f = memoryStream(
      "53161 xxh3=0123456789abcdef\tpaper1\r\n"
      "7 mode=0600 mtime=5 what=ever\tdir/a b\r\n"
      "12 xxh3=zz\tbad field\r\n"
      "3\tplain\r\n"
      "4 xxh3=0123456789abcdef\r\n"  // no TAB: no name, the fields still read
      "\x1a");
  const std::vector<ListEntry> entries = readList(f, "arc");
  std::fclose(f);
  // The Ctrl-Z ends the list and makes no entry. None of these lines has a line check, so readList
  // takes them as they are.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].size, 53161);
  EXPECT_EQ(entries[0].name, "paper1");
  EXPECT_TRUE(entries[0].fields.hasChecksum);
  EXPECT_EQ(entries[0].fields.checksum, 0x0123456789abcdefull);
  EXPECT_EQ(entries[1].size, 7);
  EXPECT_EQ(entries[1].name, "dir/a b");
  EXPECT_EQ(entries[1].fields.mode, 0600u);
  EXPECT_EQ(entries[1].fields.mtime, 5);
  // The unknown what=ever is skipped without harming the fields before it.
  EXPECT_FALSE(entries[1].fields.hasChecksum);
  EXPECT_EQ(entries[2].size, 12);
  EXPECT_EQ(entries[2].name, "bad field");
  // A malformed field costs only itself: the entry keeps its size and name.
  EXPECT_FALSE(entries[2].fields.any());
  EXPECT_EQ(entries[3].name, "plain");
  EXPECT_FALSE(entries[3].fields.any());
  EXPECT_EQ(entries[4].name, "");
  EXPECT_TRUE(entries[4].fields.hasChecksum);
}

// A line as --checksums writes it: the check last, before the TAB.
std::string checked(const std::string& head, const std::string& name) {
  // The check is computed over the line without the check itself, that is head, TAB and name, and
  // then inserted before the TAB.
  return head + lineCheckField(head + "\t" + name) + "\t" + name;
}

TEST(LineCheck, FoundByKeyOrByValueAndHeldToTheLine) {
  const std::string good = checked("53161 xxh3=0123456789abcdef", "paper1");
  // The head is 27 bytes (5 digits, a space, \"xxh3=\" and 16 digits), and the TAB with the name
  // is 7. The check lies between them: \" line=\" at 27 to 32, its 8 digits at 33 to 40, the TAB
  // at 41.
  ASSERT_EQ(good.size(), 27 + kLineCheckFieldSize + 7);
  EXPECT_EQ(good.compare(27, 6, " line="), 0);
  char hex[9];
  // The cast keeps the low 32 bits of the hash, which make 8 hex digits. The 34 is the length
  // without the check, 27 + 7.
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(XXH3_64bits("53161 xxh3=0123456789abcdef\tpaper1", 34)));
  EXPECT_EQ(good.substr(33, 8), hex);
  // Returns a copy with one byte changed, so each case damages the sound line in a single place.
  auto with = [&](size_t at, char c) {
    std::string s = good;
    s[at] = c;
    return s;
  };
  const size_t tab = good.find('\t');
  struct Case {
    const char* what;
    std::string line;
    LineCheck expected;
  } cases[] = {
      {"sound", good, LineCheck::kSound},
      {"size", with(0, '4'), LineCheck::kDamaged},
      {"name", with(good.size() - 1, '2'), LineCheck::kDamaged},
      {"name cut by a NUL", with(good.size() - 2, '\0'), LineCheck::kDamaged},
      {"other field", with(12, '2'), LineCheck::kDamaged},
      {"key", with(28, 'm'), LineCheck::kDamaged},
      {"space before the key", with(27, '\0'), LineCheck::kDamaged},
      {"=", with(32, '<'), LineCheck::kDamaged},
      {"value", with(40, good[40] == '0' ? '1' : '0'), LineCheck::kDamaged},
      {"value not hex", with(40, 'G'), LineCheck::kDamaged},
      {"the TAB", with(tab, '\x0b'), LineCheck::kDamaged},
      {"no check", "53161 xxh3=0123456789abcdef\tpaper1", LineCheck::kAbsent},
      {"a check in the name is no check", "3\tx line=00000000", LineCheck::kAbsent},
      {"short line", "3\tx", LineCheck::kAbsent},
      {"empty", "", LineCheck::kAbsent},
  };
  // A damaged key leaves the value to find the check by, and a damaged value leaves the key. Such
  // a line therefore counts as kDamaged and does not pass for one that never had a check.
  for (const Case& c : cases) EXPECT_EQ(checkListLine(c.line), c.expected) << c.what;

  // Only a bare line too long for the check may go without it.
  EXPECT_TRUE(hasNoRoomForLineCheck("12\t" + std::string(494, 'a')));   // 497 bytes
  // The check takes 14 bytes: 496 + 14 = 510 just fits a list line, while 497 + 14 = 511 does not.
  EXPECT_FALSE(hasNoRoomForLineCheck("12\t" + std::string(493, 'a')));  // 496: the check fits
  // Neither of these two is bare: one has a field, the other a space before its size. Their length
  // does not excuse them.
  EXPECT_FALSE(hasNoRoomForLineCheck("12 mode=0644\t" + std::string(494, 'a')));
  EXPECT_FALSE(hasNoRoomForLineCheck(" 12\t" + std::string(494, 'a')));
}

TEST(LineCheck, ReadListRefusesADamagedOrMissingCheckOnceAnyLineHasOne) {
  const std::string a = checked("5 xxh3=0123456789abcdef", "a") + "\r\n";
  // Some cases below replace the LF of this line by \x0b. The CR before it is dropped on reading,
  // so the \x0b joins the name (shown as \\v) and the Ctrl-Z falls within the line.
  const std::string b = checked("7", "dir/b") + "\r\n";
  const std::string bare = "3\tc\r\n";
  // 502 bytes and the 14 of a check would make 516, over the 510 limit, so this line may stand
  // unchecked among checked ones.
  const std::string longBare = "9\t" + std::string(500, 'n') + "\r\n";
  struct Case {
    const char* what;
    std::string list;
    const char* error;  // null: read
    size_t entries = 0;
  } cases[] = {
      {"checked", a + b + "\x1a", nullptr, 2},
      {"a bare line too long for a check", a + longBare + b + "\x1a", nullptr, 3},
      {"no line checked: as before", bare + "3 xxh3=zz\tc\r\n" + "12\x1a", nullptr, 2},
      {"damaged", a + "8" + b.substr(1) + "\x1a", "list line 2 (dir/b): the line is damaged (its check does not hold)"},
      {"a line without its check", a + bare + b + "\x1a",
       "list line 2 (c): the line is damaged (it has no check, where the archive's other lines have one)"},
      {"the last line end lost", a + b.substr(0, b.size() - 1) + "\x0b\x1a",
       "list line 2 (dir/b\\v): the line is damaged (the list ends within it)"},
      {"a line of the stream", a + "\r\n\x1a", "list line 2 (): the line is damaged"},
      {"the end lost, one line", b.substr(0, b.size() - 1) + "\x0b\x1a",
       "list line 1 (dir/b\\v): the line is damaged (the list ends within it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* f = memoryStream(c.list);
    try {
      const std::vector<ListEntry> entries = readList(f, "arc");
      // Reached only when readList did not throw, so a case that expects an error fails here.
      EXPECT_EQ(c.error, nullptr) << "read";
      EXPECT_EQ(entries.size(), c.entries);
    } catch (const FatalError& e) {
      EXPECT_NE(c.error, nullptr) << e.what();
      // EXPECT_NE does not stop the test, and find must not be given a null pointer.
      if (c.error) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    }
    // Both outcomes lead here, since the FatalError is caught above, so the stream is closed
    // either way.
    std::fclose(f);
  }
}

TEST(NameRules, ExtractionNames) {
  // Only a whole path component \"..\" counts as a parent reference, wherever it stands: \"a/..\"
  // is refused although it stays inside, while \"..a\" and \"a..\" are ordinary names.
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
  // What counts is the part behind the last dot of the file name, in either case and compared
  // whole: \"archive.tar.gz\" is judged by gz, \"a.cc\" does not match c, and the dot in
  // \"dir.c/file\" belongs to the folder.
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
  // 0x4C4 is 0x4CC without the 0x08 bit, kPunctuationSpacing, so the two text keys differ in the
  // mode flags alone.
  int32_t textNoPunct = orderKey(0, 4, -1, 0x4C4);
  int32_t x86 = orderKey(0, 2, -1, 0x4CC);
  int32_t plain = orderKey(0, 0, -1, 0x4CC);
  EXPECT_LT(text, textNoPunct);  // larger modeFlags first
  EXPECT_LT(textNoPunct, x86);
  EXPECT_LT(x86, plain);
  // Small and large arguments alike must give a positive key; an overflow of the 32 bits could
  // show as a negative one.
  EXPECT_GT(orderKey(-1, 0, -1, 0), 0);
  EXPECT_GT(orderKey(254, 4, 254, 2047), 0);
  // The product is 1,073,707,008, which still fits an int32_t.
  EXPECT_EQ(orderKey(0, 0, 0, 0), 524271 * 2048);
}

}  // namespace
}  // namespace tolvy
