// --adaptive through the real program: each file's transform among all
// three whatever its name and first bytes (x86 code without "MZ" gets the
// x86 transform, a text with an excluded extension the text transform, a
// binary that the text transform makes larger none), the list keeps the
// order the detection gives it, and every archive extracts identical. Level 0 stores the coded bytes, so
// there the byte after the list's 0x1A is the first file's type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_support.h"

namespace {

using tolvy_test::binaryData;
using tolvy_test::proseText;
using tolvy_test::readFile;
using tolvy_test::RunResult;
using tolvy_test::ScratchDir;
using tolvy_test::writeFile;

RunResult tolvy(const std::string& dir, const std::vector<std::string>& args) {
  return tolvy_test::runBounded(dir, args, 120);
}

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The archive's list (between its header line and the 0x1A) and the byte
// after it.
struct Stored {
  std::string list;
  int firstType = -1;
  size_t size = 0;
};

Stored stored(const std::string& archive) {
  const std::string a = text(readFile(archive));
  Stored s;
  s.size = a.size();
  const size_t end = a.find('\x1a');
  const size_t start = a.find("\r\n") + 2;
  if (end == std::string::npos || start > end) return s;
  s.list = a.substr(start, end - start);
  if (end + 1 < a.size()) s.firstType = static_cast<unsigned char>(a[end + 1]);
  return s;
}

// Creates ARCHIVE from the files in src with the arguments before it, then
// extracts it into a fresh directory and checks every file.
Stored createAndExtract(const ScratchDir& src, const std::vector<std::string>& options,
                        const std::string& archive, const std::vector<std::string>& names) {
  std::vector<std::string> args = options;
  args.push_back(archive);
  args.insert(args.end(), names.begin(), names.end());
  const RunResult c = tolvy(src.path(), args);
  EXPECT_EQ(c.status, 0) << c.err;
  ScratchDir out;
  const RunResult x = tolvy(out.path(), {src.file(archive)});
  EXPECT_EQ(x.status, 0) << x.err;
  for (const std::string& n : names) EXPECT_TRUE(readFile(src.file(n)) == readFile(out.file(n))) << n;
  return stored(src.file(archive));
}

TEST(Adaptive, BinaryTheTextTransformEnlargesIsCodedUntransformed) {
  ScratchDir src;
  writeFile(src.file("data.bin"), binaryData(60000, 7));
  const Stored plain = createAndExtract(src, {"-0"}, "plain.tlv", {"data.bin"});
  const Stored adaptive = createAndExtract(src, {"--adaptive", "-0"}, "adaptive.tlv", {"data.bin"});
  // Without the option the detection sends it through the text transform,
  // which makes it larger; with it, its bytes are stored as they are.
  EXPECT_EQ(plain.firstType, 4);
  EXPECT_EQ(adaptive.firstType, 0);
  EXPECT_GT(plain.size, adaptive.size);
  EXPECT_EQ(adaptive.list, plain.list);
  // At a coding level it extracts identical too.
  EXPECT_EQ(createAndExtract(src, {"--adaptive", "-2"}, "coded.tlv", {"data.bin"}).list, plain.list);
}

TEST(Adaptive, TextKeepsTheTextTransform) {
  ScratchDir src;
  writeFile(src.file("story.txt"), proseText(40000, 3));
  const Stored plain = createAndExtract(src, {"-0"}, "plain.tlv", {"story.txt"});
  const Stored adaptive = createAndExtract(src, {"--adaptive", "-0"}, "adaptive.tlv", {"story.txt"});
  EXPECT_EQ(adaptive.firstType, 4);
  EXPECT_EQ(text(readFile(src.file("adaptive.tlv"))), text(readFile(src.file("plain.tlv"))));
}

TEST(Adaptive, MixedListKeepsItsOrderAndExtractsIdentical) {
  // Tiny and empty files too: their text streams outweigh their bytes.
  ScratchDir src;
  writeFile(src.file("a.bin"), binaryData(30000, 1));
  writeFile(src.file("b.txt"), proseText(30000, 2));
  writeFile(src.file("c.bin"), binaryData(20000, 3));
  writeFile(src.file("d.txt"), proseText(20000, 4));
  writeFile(src.file("one"), std::string("x"));
  writeFile(src.file("empty"), std::string());
  const std::vector<std::string> names = {"a.bin", "b.txt", "c.bin", "d.txt", "one", "empty"};
  for (const char* level : {"-0", "-1"}) {
    const Stored plain = createAndExtract(src, {level}, "plain.tlv", names);
    const Stored adaptive = createAndExtract(src, {"--adaptive", level}, "adaptive.tlv", names);
    EXPECT_EQ(adaptive.list, plain.list) << level;
    EXPECT_LT(adaptive.size, plain.size) << level;
    std::remove(src.file("plain.tlv").c_str());
    std::remove(src.file("adaptive.tlv").c_str());
  }
}

std::string fileBytes(const char* path) { return text(readFile(path)); }

TEST(Adaptive, EachFileGetsTheTransformThatFitsIt) {
  // x86 code from a system program: as ELF, and without its header (no
  // sign of what it is but its calls).
  const char* kElf = "/usr/bin/ls";
  const std::string elf = fileBytes(kElf);
  if (elf.size() < 50000 || elf.compare(0, 4, "\x7f" "ELF") != 0 || elf[18] != 62)
    GTEST_SKIP() << kElf << " is not an x86-64 ELF file here";
  std::string c;
  for (uint32_t i = 0; c.size() < 40000; ++i)
    c += "static int count_" + std::to_string(i % 97) + "(const struct entry *e, int n) {\n  if (!e) return 0;\n" +
         "  return e->next ? count_" + std::to_string(i % 89) + "(e->next, n + 1) : n;  /* the length */\n}\n\n";
  std::string elf32 = elf;
  elf32[4] = 1, elf32[18] = 3;  // the x86 code stays what it is
  struct Row {
    const char* name;
    std::string data;
    int plain;     // the type without --adaptive
    int adaptive;  // with it
  };
  const Row rows[] = {
      {"tool", elf, 4, 2},
      {"tool32", elf32, 4, 2},
      {"libfoo.so.1", elf, 4, 2},
      {"code.bin", elf.substr(8192), 4, 2},
      {"list.c", c, 0, 4},
      {"list.h", c, 0, 4},
      {"story.hpp", proseText(40000, 8), 0, 4},
      {"table.dbf", binaryData(60000, 9), 0, 0},
      {"image.ps", binaryData(30000, 10), 0, 0},
      {"data.bin", binaryData(60000, 11), 4, 0},
      {"story.txt", proseText(40000, 12), 4, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir src;
    writeFile(src.file(row.name), row.data);
    EXPECT_EQ(createAndExtract(src, {"-0"}, "plain.tlv", {row.name}).firstType, row.plain);
    const Stored adaptive = createAndExtract(src, {"--adaptive", "-0"}, "adaptive.tlv", {row.name});
    EXPECT_EQ(adaptive.firstType, row.adaptive);
    // At a coding level: extracted identical, and never larger than
    // without the option where the choice differs.
    if (row.plain != row.adaptive) {
      const size_t plain1 = createAndExtract(src, {"-1"}, "plain1.tlv", {row.name}).size;
      EXPECT_LT(createAndExtract(src, {"--adaptive", "-1"}, "adaptive1.tlv", {row.name}).size, plain1);
    }
  }
}

TEST(Adaptive, AppliesOnlyWhenCreating) {
  ScratchDir src;
  writeFile(src.file("f"), std::string("some data"));
  ASSERT_EQ(tolvy(src.path(), {"-0", "arc", "f"}).status, 0);
  const std::string before = text(readFile(src.file("arc")));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--adaptive", "arc"}, "arc exists: --adaptive applies only when creating an archive"},
      {{"--adaptive", "--list", "arc"}, "--adaptive applies only when creating an archive"},
      {{"--test", "--adaptive", "arc"}, "--adaptive applies only when creating an archive"},
      {{"--adaptive=1", "-0", "new", "f"}, "--adaptive=1: this option takes no value"},
  };
  for (const Case& c : cases) {
    const RunResult r = tolvy(src.path(), c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("f: "), std::string::npos) << "nothing extracted or compared: " << r.out;
  }
  EXPECT_EQ(text(readFile(src.file("arc"))), before);
  EXPECT_TRUE(readFile(src.file("new")).empty());
}

}  // namespace
