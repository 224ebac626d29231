// The long options before the format's command line, through the real
// program: --help, --version, --list, --test, --directory, --quiet, "--";
// and what creating and extracting do with directories, FIFOs, links and
// stored names that hold directories.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "program_support.h"

namespace {

using tolvy_test::readFile;
using tolvy_test::run;
using tolvy_test::RunResult;
using tolvy_test::ScratchDir;
using tolvy_test::shellQuote;
using tolvy_test::snapshot;
using tolvy_test::Tree;
using tolvy_test::writeFile;

const char kDictionary[] = "temp_QEMT_dict1.dic";

// Every run is bounded: a run that hangs (on a FIFO, say) fails the test
// instead of stopping the suite.
RunResult tolvy(const std::string& dir, const std::vector<std::string>& args,
                const std::string& input = "") {
  return tolvy_test::runBounded(dir, args, 60, input);
}

std::string fileText(const std::string& path) {
  const std::vector<uint8_t> b = readFile(path);
  return std::string(b.begin(), b.end());
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The names in an archive's list, in order.
std::vector<std::string> storedNames(const std::string& archive) {
  const std::string a = fileText(archive);
  std::vector<std::string> names;
  size_t pos = a.find("\r\n") + 2;
  const size_t end = a.find('\x1a');
  while (pos < end) {
    const size_t eol = a.find("\r\n", pos);
    const size_t tab = a.find('\t', pos);
    names.push_back(a.substr(tab + 1, eol - tab - 1));
    pos = eol + 2;
  }
  return names;
}

// ---------------------------------------------------------------------------
// Options themselves

TEST(LongOptions, HelpAndVersionPrintOnStandardOutputAndWriteNothing) {
  ScratchDir dir;
  RunResult r = tolvy(dir.path(), {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("Usage: tolvy [OPTION]... [-LEVEL] ARCHIVE [FILE]...\n"), 0u) << r.out;
  for (const char* option : {"--adaptive", "--list", "--test", "--directory=DIR", "--quiet", "--help", "--version"})
    EXPECT_TRUE(contains(r.out, option)) << option;
  EXPECT_TRUE(contains(r.out, kDictionary));

  r = tolvy(dir.path(), {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tolvy 1.0.0\n");
  EXPECT_EQ(r.err, "");

  // The format's arguments after them are not looked at.
  r = tolvy(dir.path(), {"--version", "-3", "arc", "missing"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tolvy 1.0.0\n");
  EXPECT_TRUE(snapshot(dir.path()).empty()) << "help and version write nothing";
}

TEST(LongOptions, UnknownOptionsAndMissingValuesFail) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // part of standard error
  };
  const Case cases[] = {
      {{"--bogus", "arc", "f"}, "--bogus: unknown option"},
      {{"--Quiet", "arc", "f"}, "--Quiet: unknown option"},
      {{"--directory"}, "--directory: this option needs a value"},
      {{"--list=yes", "arc"}, "--list=yes: this option takes no value"},
      {{"--list"}, "no archive name"},
      {{"--quiet", "-5"}, "no archive name"},
      {{"--list", "--test", "arc"}, "--list and --test cannot be given together"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.file("f"), std::string("data"));
    const RunResult r = tolvy(dir.path(), c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_TRUE(contains(r.err, c.message)) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_FALSE(exists(dir.file("arc"))) << c.args[0];
    EXPECT_FALSE(exists(dir.file(kDictionary))) << c.args[0];
  }
}

TEST(LongOptions, DoubleDashEndsTheOptions) {
  ScratchDir dir;
  writeFile(dir.file("f.tar"), std::string("some bytes"));
  // After "--" a long option is an argument of the format's command line:
  // here "--help" is taken for its level option.
  RunResult r = tolvy(dir.path(), {"--", "--help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Bad option -- (use -0 to -9)\nTry 'tolvy --help' for more information.\n");
  EXPECT_FALSE(contains(r.out, "Usage"));
  // An archive literally named "--x" behind a level: created, listed,
  // compared.
  r = tolvy(dir.path(), {"--quiet", "--", "-0", "--x", "f.tar"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fileText(dir.file("--x")).substr(0, 10), "tolvy -0\r\n");
  r = tolvy(dir.path(), {"--list", "--", "-0", "--x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("--x: level 0\n"), 0u) << r.out;
  EXPECT_TRUE(contains(r.out, "  f.tar\n")) << r.out;
  r = tolvy(dir.path(), {"--test", "--", "-0", "--x"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = tolvy(dir.path(), {"--", "-0", "--x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "f.tar: identical")) << r.out;
  // Without "--", "--x" is an option.
  r = tolvy(dir.path(), {"--x", "f.tar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "--x: unknown option")) << r.err;
}

// "--" ends the long options only: the format's command line after it
// reads a first argument that begins with "-" as its level option, as it
// always has. A level before such a name, or "./", names the archive.
TEST(LongOptions, AfterDoubleDashTheFormatsCommandLineHoldsAsItIs) {
  ScratchDir dir;
  writeFile(dir.file("f.tar"), std::string("some bytes"));
  RunResult r = tolvy(dir.path(), {"--", "--x", "f.tar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Bad option -- (use -0 to -9)\nTry 'tolvy --help' for more information.\n");
  r = tolvy(dir.path(), {"--", "-4", "--x", "f.tar"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fileText(dir.file("--x")).substr(0, 10), "tolvy -4\r\n");
  r = tolvy(dir.path(), {"--list", "--", "./--x"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// ---------------------------------------------------------------------------
// --list and --test

class ListAndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(src_.file("small.txt"), tolvy_test::proseText(3000, 1));
    writeFile(src_.file("big.bin"), tolvy_test::binaryData(40000, 2));
    RunResult r = tolvy(src_.path(), {"-1", store_.file("good"), "small.txt", "big.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    good_ = fileText(store_.file("good"));
    ASSERT_GT(good_.size(), 1000u);
  }

  // Runs the option on an archive of these bytes in an empty directory
  // and checks that nothing was written there.
  RunResult look(const std::string& option, const std::string& bytes) {
    ScratchDir dir;
    writeFile(dir.file("arc"), bytes);
    const Tree before = snapshot(dir.path());
    RunResult r = tolvy(dir.path(), {option, "arc"});
    EXPECT_TRUE(snapshot(dir.path()) == before) << option << " wrote to the directory";
    return r;
  }

  ScratchDir src_, store_;
  std::string good_;
};

TEST_F(ListAndTest, GoodArchive) {
  RunResult r = look("--list", good_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "arc: level 1\n"
                   "        3000  small.txt\n"
                   "       40000  big.bin\n"
                   "       43000  in 2 files, archive of " + std::to_string(good_.size()) + " bytes\n");
  r = look("--test", good_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(r.out, "3000\tsmall.txt: ok\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "40000\tbig.bin: ok\n")) << r.out;
  EXPECT_EQ(r.out.find('\b'), std::string::npos);
}

TEST_F(ListAndTest, TruncatedArchive) {
  // The list is whole, so --list (which reads no coded stream) still
  // shows it; --test finds the second file cut.
  const std::string cut = good_.substr(0, good_.size() - 100);
  RunResult r = look("--list", cut);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "       40000  big.bin\n")) << r.out;
  r = look("--test", cut);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "3000\tsmall.txt: ok\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "40000\tbig.bin: not ok\n")) << r.out;
  EXPECT_TRUE(contains(r.err, "big.bin")) << r.err;

  // A level-0 archive cut inside its only file's data.
  ScratchDir dir;
  writeFile(dir.file("t.txt"), tolvy_test::proseText(5000, 3));
  ASSERT_EQ(tolvy(dir.path(), {"-0", "arc0", "t.txt"}).status, 0);
  const std::string stored = fileText(dir.file("arc0"));
  r = look("--test", stored);
  EXPECT_EQ(r.status, 0) << r.err;
  r = look("--test", stored.substr(0, stored.size() - 100));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "5000\tt.txt: not ok\n")) << r.out;
  EXPECT_NE(r.err, "");
}

TEST_F(ListAndTest, ArchivesWhoseHeaderOrListIsBad) {
  const size_t listEnd = good_.find('\x1a');
  std::string badSize = good_;
  badSize.replace(good_.find("40000"), 5, "4x000");  // atol would read 4: caught as
  std::string letters = good_;                        // a wrong length by --test only
  letters.replace(good_.find("40000"), 5, "abcde");
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;  // standard error of both options
  };
  const Case cases[] = {
      {"not an archive", "just a text\n", "arc: not a tolvy file\n"},
      {"cut inside the list", good_.substr(0, listEnd - 3), "Archive arc is incomplete\n"},
      {"list size not a number", letters, "arc: list line 2 (big.bin): its size is not a number"},
  };
  for (const Case& c : cases) {
    for (const char* option : {"--list", "--test"}) {
      const RunResult r = look(option, c.bytes);
      EXPECT_EQ(r.status, 1) << c.name << " " << option;
      EXPECT_TRUE(contains(r.err, c.message)) << c.name << " " << option << ": " << r.err;
    }
  }
  // A size that reads as a number but is wrong: the list looks fine, the
  // decoding does not.
  EXPECT_EQ(look("--list", badSize).status, 0);
  const RunResult r = look("--test", badSize);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "not ok")) << r.out;
}

TEST(LongOptions, ListAndTestNeedAnExistingArchive) {
  ScratchDir dir;
  for (const char* option : {"--list", "--test"}) {
    const RunResult r = tolvy(dir.path(), {option, "missing", "f"});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_TRUE(contains(r.err, "missing: No such file or directory")) << r.err;
  }
  EXPECT_TRUE(snapshot(dir.path()).empty());
}

// ---------------------------------------------------------------------------
// --directory

TEST(LongOptions, DirectoryExtractsAndComparesThere) {
  ScratchDir src, work;
  ASSERT_EQ(run("mkdir -p sub/deeper", src.path()).status, 0);
  writeFile(src.file("top.txt"), tolvy_test::proseText(2000, 4));
  writeFile(src.file("sub/deeper/leaf.bin"), tolvy_test::binaryData(3000, 5));
  ASSERT_EQ(tolvy(src.path(), {"-2", work.file("arc"), "top.txt", "sub"}).status, 0);
  ASSERT_EQ(run("mkdir eq sep", work.path()).status, 0);

  for (const std::vector<std::string>& spelling :
       {std::vector<std::string>{"--directory=eq", "arc"}, {"--directory", "sep", "arc"}}) {
    const std::string out = spelling.size() == 2 ? "eq" : "sep";
    RunResult r = tolvy(work.path(), spelling);
    EXPECT_EQ(r.status, 0) << out << ": " << r.err;
    EXPECT_EQ(fileText(work.file(out + "/top.txt")), fileText(src.file("top.txt")));
    EXPECT_EQ(fileText(work.file(out + "/sub/deeper/leaf.bin")), fileText(src.file("sub/deeper/leaf.bin")));
    // Nothing lands in the current directory but the dictionary.
    EXPECT_FALSE(exists(work.file("top.txt")));
    EXPECT_FALSE(exists(work.file("sub")));
    EXPECT_FALSE(exists(work.file(out + "/" + kDictionary)));
    EXPECT_EQ(readFile(work.file(kDictionary)), tolvy_test::builtInDictionary());
    // A second run compares.
    r = tolvy(work.path(), spelling);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "top.txt: identical")) << r.out;
    EXPECT_TRUE(contains(r.out, "sub/deeper/leaf.bin: identical")) << r.out;
    EXPECT_FALSE(contains(r.out, "extracted")) << r.out;
  }
}

TEST(LongOptions, DirectoryErrors) {
  ScratchDir dir;
  writeFile(dir.file("f.tar"), std::string("x"));
  ASSERT_EQ(run("mkdir out", dir.path()).status, 0);
  // No archive: never a new archive.
  RunResult r = tolvy(dir.path(), {"--directory=out", "new", "f.tar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "new: No such file or directory")) << r.err;
  EXPECT_FALSE(exists(dir.file("new")));
  // A directory that is not there.
  ASSERT_EQ(tolvy(dir.path(), {"-0", "arc", "f.tar"}).status, 0);
  r = tolvy(dir.path(), {"--directory=absent", "arc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "absent: No such file or directory")) << r.err;
  EXPECT_FALSE(exists(dir.file("absent")));
  EXPECT_TRUE(snapshot(dir.file("out")).empty());
}

// ---------------------------------------------------------------------------
// Directories, links and FIFOs when creating

TEST(Recursion, DirectoryStandsForItsRegularFilesInByteOrder) {
  ScratchDir dir, outside;
  // .tar names keep the order given (all of one type).
  ASSERT_EQ(run("mkdir -p tree/a/b tree/empty && mkfifo tree/a/pipe", dir.path()).status, 0);
  writeFile(dir.file("tree/B.tar"), std::string("capital"));
  writeFile(dir.file("tree/a-b.tar"), std::string("dash"));  // '-' sorts before '/'
  writeFile(dir.file("tree/a/b/c.tar"), std::string("deep"));
  writeFile(dir.file("tree/a/z.tar"), std::string("z"));
  writeFile(outside.file("target.tar"), std::string("outside"));
  ASSERT_EQ(run("mkdir " + shellQuote(outside.file("linked")) + " && ln -s " +
                    shellQuote(outside.file("target.tar")) + " tree/a/link.tar && ln -s " +
                    shellQuote(outside.file("linked")) + " tree/dirlink",
                dir.path())
                .status,
            0);
  writeFile(outside.file("linked/hidden.tar"), std::string("behind a link"));

  RunResult r = tolvy(dir.path(), {"-0", "arc", "tree"});
  EXPECT_EQ(r.status, 1) << "a left-out FIFO is a failure";
  EXPECT_NE(r.status, 124) << "the FIFO was opened";
  EXPECT_EQ(r.err,
            "tolvy: tree/a/link.tar: a symbolic link inside a directory, left out\n"
            "tree/a/pipe: not a regular file, left out\n"
            "tolvy: tree/dirlink: a symbolic link inside a directory, left out\n"
            "tolvy: tree/empty: an empty directory, left out\n");
  EXPECT_EQ(storedNames(dir.file("arc")),
            (std::vector<std::string>{"tree/B.tar", "tree/a-b.tar", "tree/a/b/c.tar", "tree/a/z.tar"}));

  // A trailing slash is kept as given.
  r = tolvy(dir.path(), {"-0", "arc2", "tree/a/b/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(storedNames(dir.file("arc2")), std::vector<std::string>{"tree/a/b/c.tar"});

  // Extracted into an empty directory, the tree comes back.
  ScratchDir out;
  r = tolvy(out.path(), {dir.file("arc")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fileText(out.file("tree/a/b/c.tar")), "deep");
  EXPECT_EQ(fileText(out.file("tree/B.tar")), "capital");
}

TEST(Recursion, NamedLinksAndSpecialFiles) {
  ScratchDir dir;
  writeFile(dir.file("real.tar"), std::string("the target"));
  ASSERT_EQ(run("ln -s real.tar named.tar && mkfifo pipe", dir.path()).status, 0);
  // A link named directly is archived as its target; a FIFO named
  // directly is left out without being opened (which would block).
  RunResult r = tolvy(dir.path(), {"-0", "arc", "pipe", "named.tar", "/dev/null"});
  ASSERT_NE(r.status, 124) << "the FIFO was opened";
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "pipe: not a regular file, left out\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "/dev/null: not a regular file, left out\n")) << r.err;
  EXPECT_EQ(storedNames(dir.file("arc")), std::vector<std::string>{"named.tar"});
  ScratchDir out;
  ASSERT_EQ(tolvy(out.path(), {dir.file("arc")}).status, 0);
  EXPECT_EQ(fileText(out.file("named.tar")), "the target");
  EXPECT_EQ(snapshot(out.path())["named.tar"].type, 'f');
}

// ---------------------------------------------------------------------------
// Stored names on extraction

TEST(StoredNames, LeadingSlashIsDroppedWithANoteAndDotDotRefused) {
  struct Entry {
    std::string name;
    std::string data;
  };
  const Entry entries[] = {
      {"/abs/x", "one"}, {"//twice/y", "two"}, {"/../up", "three"}, {"plain/dir/z", "four"}};
  std::string list, data;
  for (const Entry& e : entries) {
    list += std::to_string(e.data.size()) + "\t" + e.name + "\r\n";
    data += std::string(1, '\0') + e.data;  // level 0: type byte, raw bytes
  }
  ScratchDir store, out;
  writeFile(store.file("arc"), "tolvy -0\r\n" + list + "\x1a" + data);
  const RunResult r = tolvy(out.path(), {store.file("arc")});
  EXPECT_EQ(r.status, 1) << "the .. name is refused";
  EXPECT_EQ(fileText(out.file("abs/x")), "one");
  EXPECT_EQ(fileText(out.file("twice/y")), "two");
  EXPECT_EQ(fileText(out.file("plain/dir/z")), "four");
  EXPECT_FALSE(exists(out.file("../up")));
  EXPECT_FALSE(exists(out.file("up")));
  EXPECT_TRUE(contains(r.err, "/abs/x: extracted without its leading \"/\"")) << r.err;
  EXPECT_TRUE(contains(r.err, "//twice/y: extracted without its leading \"/\"")) << r.err;
  EXPECT_TRUE(contains(r.err, "/../up: not extracted")) << r.err;
  EXPECT_FALSE(contains(r.err, "plain/dir/z")) << r.err;
}

TEST(StoredNames, PathThroughALinkIsRefused) {
  ScratchDir store, out, elsewhere;
  writeFile(store.file("arc"), std::string("tolvy -0\r\n3\tvia/x\r\n1\tok\r\n\x1a") +
                                   std::string("\x00" "abc" "\x00" "k", 6));
  ASSERT_EQ(run("ln -s " + shellQuote(elsewhere.path()) + " via", out.path()).status, 0);
  const RunResult r = tolvy(out.path(), {store.file("arc")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "via/x: not extracted: its path crosses a symbolic link")) << r.err;
  EXPECT_TRUE(snapshot(elsewhere.path()).empty());
  EXPECT_EQ(fileText(out.file("ok")), "k");
}

// ---------------------------------------------------------------------------
// Progress counter and prompt

TEST(Progress, NoCounterOffATerminalOrWhenQuiet) {
  ScratchDir dir;
  writeFile(dir.file("big.bin"), tolvy_test::binaryData(70000, 6));
  RunResult r = tolvy(dir.path(), {"-1", "arc", "big.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\b'), std::string::npos) << "counter on a pipe";
  r = tolvy(dir.path(), {"arc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\b'), std::string::npos);
  EXPECT_TRUE(contains(r.out, "70000\tbig.bin: identical  \n")) << r.out;

  // Names from standard input: the prompt only without --quiet.
  r = tolvy(dir.path(), {"-1", "arc2"}, "big.bin\n\n");
  EXPECT_TRUE(contains(r.out, "Enter names of files to compress")) << r.out;
  r = tolvy(dir.path(), {"--quiet", "-1", "arc3"}, "big.bin\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(r.out, "Enter names")) << r.out;
  EXPECT_EQ(fileText(dir.file("arc3")), fileText(dir.file("arc")));
}

TEST(Progress, CounterOnATerminal) {
  if (run("command -v script", "/").status != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  ScratchDir dir;
  writeFile(dir.file("big.bin"), tolvy_test::binaryData(40000, 7));
  auto onTerminal = [&](const std::vector<std::string>& args) {
    return run("timeout -k 5 60 script -qec " + shellQuote(tolvy_test::tolvyCommand(args)) + " /dev/null",
               dir.path());
  };
  // The line on standard error (here the same terminal): file i of n and
  // the percentage, redrawn in place and cleared before the per-file line.
  RunResult r = onTerminal({"-1", "arc", "big.bin"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // (Speed and time left follow once half a second has passed: a slow
  // build shows them.)
  EXPECT_TRUE(contains(r.out, "\r[1/1]  40%")) << r.out;
  EXPECT_TRUE(contains(r.out, "\r\033[K40000\tbig.bin: ")) << r.out;
  EXPECT_EQ(r.out.find('\b'), std::string::npos) << r.out;
  // Off a terminal only with --progress, and never on standard output.
  r = run(tolvy_test::tolvyCommand({"--progress", "arc"}) + " 2>err.txt", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(r.out, "[1/1]")) << r.out;
  EXPECT_TRUE(contains(fileText(dir.file("err.txt")), "[1/1]"));
  r = run(tolvy_test::tolvyCommand({"arc"}) + " 2>err.txt", dir.path());
  EXPECT_FALSE(contains(fileText(dir.file("err.txt")), "[1/1]"));
  // --quiet: no progress and no per-file lines.
  r = onTerminal({"--quiet", "arc"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "big.bin")) << r.out;
  EXPECT_FALSE(contains(r.out, "[1/1]")) << r.out;
  r = onTerminal({"--quiet", "-1", "arc2", "big.bin"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "[1/1]")) << r.out;
  EXPECT_EQ(fileText(dir.file("arc2")), fileText(dir.file("arc")));
}

// Segments coded at once: one line for the run, segment i of n and the
// bytes of all threads, drawn from the start and cleared before each
// segment's lines; the same when they are decoded.
TEST(Progress, OneLineForSegmentsCodedAtOnce) {
  if (run("command -v script", "/").status != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  ScratchDir dir;
  writeFile(dir.file("big.bin"), tolvy_test::binaryData(300000, 7));
  auto onTerminal = [&](const std::vector<std::string>& args) {
    return run("timeout -k 5 120 script -qec " + shellQuote(tolvy_test::tolvyCommand(args)) + " /dev/null",
               dir.path());
  };
  // Creating lists each part; reading reports the file once, at the end.
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{"--threads=2", "-1", "arc", "big.bin"}, "\r\033[K150000\tbig.bin.part-"},
      {{"--threads=2", "--test", "arc"}, "\r\033[K300000\tbig.bin: ok"}};
  for (const auto& c : runs) {
    const RunResult r = onTerminal(c.first);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\r[1/2]   0%")) << r.out;
    EXPECT_TRUE(contains(r.out, c.second)) << r.out;
  }
}

}  // namespace
