// The whole corpus as one archive per level (0, 3 and 5), with the program
// run from the directory of the files, not from its own: text files then
// only find the built-in dictionary through the copy inside the program.
// Each archive is extracted into a fresh directory and compared with the
// files, and the program compares it with the originals too.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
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

// Every regular file in the subfolders of dir, at any depth, sorted.
void collectFiles(const std::string& dir, int depth, std::vector<std::string>& files) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      collectFiles(path, depth + 1, files);
    else if (S_ISREG(st.st_mode) && depth > 0)
      files.push_back(path);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

class CorpusLevelsRoundTripLong : public ::testing::TestWithParam<int> {};

TEST_P(CorpusLevelsRoundTripLong, WholeCorpusAsOneArchive) {
  const std::string corpus = tolvy_test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no test corpus (../shared/corpus)";
  std::vector<std::string> paths;
  collectFiles(corpus, 0, paths);
  ASSERT_FALSE(paths.empty());

  // Flat copies: the names in the archive are plain file names.
  ScratchDir src, dst, arcDir;
  std::set<std::string> seen;
  std::string copy = "cp", names;
  for (const std::string& p : paths) {
    ASSERT_TRUE(seen.insert(baseName(p)).second) << "two corpus files named " << baseName(p);
    copy += " " + shellQuote(p);
    names += " " + shellQuote(baseName(p));
  }
  ASSERT_EQ(run(copy + " .", src.path()).status, 0);

  const int level = GetParam();
  const std::string tolvy = shellQuote(tolvy_test::tolvyBinary());
  const std::string arc = shellQuote(arcDir.file("corpus.tlv"));
  const auto start = std::chrono::steady_clock::now();
  const RunResult c = run(tolvy + " -" + std::to_string(level) + " " + arc + names, src.path());
  ASSERT_EQ(c.status, 0) << c.err;
  // The English texts go through the text transform.
  for (const char* text : {"book1: -> ", "alice29.txt: -> ", "bible.txt: -> "})
    EXPECT_NE(c.out.find(text), std::string::npos) << text << " not transformed:\n" << c.out;
  EXPECT_GT(occurrences(c.out, "(text)"), 10u) << c.out;

  const RunResult x = run(tolvy + " " + arc, dst.path());
  ASSERT_EQ(x.status, 0) << x.err;
  for (const std::string& p : paths) {
    const std::string n = baseName(p);
    EXPECT_TRUE(readFile(src.file(n)) == readFile(dst.file(n))) << n << " at level " << level;
  }
  const RunResult cmp = run(tolvy + " " + arc, src.path());
  EXPECT_EQ(cmp.status, 0) << cmp.err;
  EXPECT_EQ(occurrences(cmp.out, "identical  \n"), paths.size()) << cmp.out;

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("level %d: %zu files, archive %zu bytes, %.1f s for create, extract and compare\n",
              level, paths.size(), readFile(arcDir.file("corpus.tlv")).size(), seconds);
}

INSTANTIATE_TEST_SUITE_P(Levels, CorpusLevelsRoundTripLong, ::testing::Values(0, 3, 5));

}  // namespace
