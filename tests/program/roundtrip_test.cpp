// Round trips of real files through the program: compress in one
// directory, extract in a fresh one, compare bytes; then compare against the
// originals with the program itself.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using tolvy_test::readFile;
using tolvy_test::run;
using tolvy_test::RunResult;
using tolvy_test::ScratchDir;
using tolvy_test::shellQuote;

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> corpusFiles(const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (const std::string& f : folders) {
    std::vector<std::string> more = filesIn(tolvy_test::corpusDir() + "/" + f);
    files.insert(files.end(), more.begin(), more.end());
  }
  return files;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Every folder of the test corpus.
const std::vector<std::string> kCorpusFolders = {"calgary", "canterbury", "large", "artificial", "misc"};

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Copies the files flat into dir (the names in an archive are plain file
// names) and appends their names, quoted, to names.
void copyFlat(const std::vector<std::string>& paths, const ScratchDir& dir, std::string& names) {
  std::string copy = "cp";
  for (const std::string& p : paths) {
    copy += " " + shellQuote(p);
    names += " " + shellQuote(baseName(p));
  }
  if (!paths.empty()) {
    ASSERT_EQ(run(copy + " .", dir.path()).status, 0);
  }
}

// Archives the files (copied flat into a scratch directory, plus an empty
// and a one-byte file) at the level, with the long options given, and
// checks both ways back. The program's output while creating goes to
// createOutput when given.
void roundTrip(int level, const std::vector<std::string>& paths, bool withTinyFiles = true,
               std::string* createOutput = nullptr, const std::string& longOptions = "") {
  ScratchDir src, dst, store;
  const std::string arc = shellQuote(store.file("arc.tlv"));
  std::string names;
  copyFlat(paths, src, names);
  if (withTinyFiles) {
    ASSERT_EQ(run(": > empty && printf x > one", src.path()).status, 0);
    names += " empty one";
  }
  const std::string tolvy = shellQuote(tolvy_test::tolvyBinary());
  RunResult c = run(tolvy + longOptions + " -" + std::to_string(level) + " " + arc + names, src.path());
  ASSERT_EQ(c.status, 0) << c.err;
  if (createOutput) *createOutput = c.out;
  RunResult x = run(tolvy + " " + arc, dst.path());
  ASSERT_EQ(x.status, 0) << x.err;
  std::vector<std::string> all;
  for (const std::string& p : paths) all.push_back(baseName(p));
  if (withTinyFiles) {
    all.push_back("empty");
    all.push_back("one");
  }
  for (const std::string& n : all)
    EXPECT_TRUE(readFile(src.file(n)) == readFile(dst.file(n))) << n << " at level " << level;
  RunResult cmp = run(tolvy + " " + arc, src.path());
  EXPECT_EQ(cmp.status, 0);
  EXPECT_EQ(occurrences(cmp.out, "identical  \n"), all.size()) << cmp.out;
}

#define REQUIRE_CORPUS()                                                   \
  if (tolvy_test::corpusDir().empty()) GTEST_SKIP() << "no test corpus (../shared/corpus)"

// The Canterbury corpus, or with TOLVY_TEST_SMALL its four smallest files
// (Lisp, a manual page, C and HTML: text and the excluded extension .c).
std::vector<std::string> canterburyFiles() {
  if (!tolvy_test::smallInputs()) return corpusFiles({"canterbury"});
  std::vector<std::string> files;
  for (const char* name : {"grammar.lsp", "xargs.1", "fields.c", "cp.html"})
    files.push_back(tolvy_test::corpusDir() + "/canterbury/" + name);
  return files;
}

TEST(RoundTrip, CanterburyLevel0) {
  REQUIRE_CORPUS();
  roundTrip(0, canterburyFiles());
}
TEST(RoundTrip, CanterburyLevel1) {
  REQUIRE_CORPUS();
  roundTrip(1, canterburyFiles());
}
TEST(RoundTrip, CanterburyLevel5) {
  REQUIRE_CORPUS();
  roundTrip(5, canterburyFiles());
}
// --adaptive on the Calgary and Canterbury files: the binaries among them
// (pic, ptt5, geo, obj1, obj2, kennedy.xls, sum) leave the text transform,
// the English texts keep it, and everything extracts identical.
TEST(RoundTrip, AdaptiveLevel1) {
  REQUIRE_CORPUS();
  std::vector<std::string> files = canterburyFiles();
  const std::vector<std::string> calgary = corpusFiles({"calgary"});
  if (!tolvy_test::smallInputs()) files.insert(files.end(), calgary.begin(), calgary.end());
  std::string out;
  roundTrip(1, files, true, &out, " --adaptive");
  EXPECT_NE(out.find("grammar.lsp: -> "), std::string::npos) << out;
  if (!tolvy_test::smallInputs()) {
    for (const char* name : {"\tpic: (untransformed)", "\tkennedy.xls: (untransformed)", "\tobj2: (untransformed)"})
      EXPECT_NE(out.find(name), std::string::npos) << name << ":\n" << out;
    for (const char* name : {"book1: -> ", "paper1: -> ", "alice29.txt: -> "})
      EXPECT_NE(out.find(name), std::string::npos) << name << ":\n" << out;
  }
}
TEST(RoundTrip, TinyFilesAtEveryLevelUpTo4) {
  for (int level = 0; level <= 4; ++level) roundTrip(level, {});
}

// The whole corpus as one archive at levels 0 to 8, created from the files'
// directory (not the program's), and level 9 on a few files.
class RoundTripLong : public ::testing::TestWithParam<int> {};
TEST_P(RoundTripLong, WholeCorpus) {
  REQUIRE_CORPUS();
  const std::vector<std::string> paths = corpusFiles(kCorpusFolders);
  std::set<std::string> seen;
  for (const std::string& p : paths)
    ASSERT_TRUE(seen.insert(baseName(p)).second) << "two corpus files named " << baseName(p);
  std::string out;
  roundTrip(GetParam(), paths, true, &out);
  // The English texts go through the text transform.
  for (const char* text : {"book1: -> ", "alice29.txt: -> ", "bible.txt: -> "})
    EXPECT_NE(out.find(text), std::string::npos) << text << " not transformed:\n" << out;
  EXPECT_GT(occurrences(out, "(text)"), 10u) << out;
}
INSTANTIATE_TEST_SUITE_P(Levels, RoundTripLong, ::testing::Range(0, 9));
TEST(RoundTripLong, Level9FewFiles) {
  REQUIRE_CORPUS();
  const std::string c = tolvy_test::corpusDir();
  roundTrip(9, {c + "/calgary/book1", c + "/calgary/obj2", c + "/canterbury/kennedy.xls",
                c + "/artificial/aaa.txt"});
}

// The vector kernels are picked at run time; whichever runs, the archive of
// the whole corpus must be the same at every level that mixes differently
// (1 to 3 with their own network sizes, 4 with the larger models).
TEST(KernelsLong, SameArchiveWithEveryKernel) {
  REQUIRE_CORPUS();
  ScratchDir src, out;
  std::string names;
  copyFlat(corpusFiles(kCorpusFolders), src, names);
  const std::string tolvy = shellQuote(tolvy_test::tolvyBinary());
  for (int level = 1; level <= 4; ++level) {
    decltype(readFile("")) reference;
    for (const char* kernel : {"scalar", "sse2", "avx2"}) {
      const std::string arc = out.file(std::string("arc-") + kernel + ".tlv");
      RunResult c = run("TOLVY_KERNEL=" + std::string(kernel) + " " + tolvy + " -" +
                            std::to_string(level) + " " + shellQuote(arc) + names,
                        src.path());
      ASSERT_EQ(c.status, 0) << c.err;
      const auto bytes = readFile(arc);
      if (reference.empty())
        reference = bytes;
      else
        EXPECT_TRUE(bytes == reference) << "kernel " << kernel << " at level " << level;
      std::remove(arc.c_str());
    }
  }
}

}  // namespace
