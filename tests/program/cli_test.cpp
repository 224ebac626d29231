// The command line and the archive container, through the real program.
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
using tolvy_test::tolvyCommand;
using tolvy_test::writeFile;

// Runs the program with dir as the working directory, so relative names in args, and whatever
// files the run leaves behind, belong to that directory. The tests steer it through args alone: a
// level option before the archive name compresses, while an existing archive name without an
// option extracts or compares. The input text matters when compressing without file names, because
// the names are then read from it.
RunResult tolvy(const std::string& dir, const std::vector<std::string>& args,
                const std::string& input = "") {
  return run(tolvyCommand(args), dir, input);
}

// Copies by iterator range, so NUL and Ctrl-Z bytes survive. Expected values holding a NUL must
// therefore be built with an explicit length, or they would stop at the first one.
std::string fileText(const std::string& path) {
  std::vector<uint8_t> b = readFile(path);
  return std::string(b.begin(), b.end());
}

// access() follows symbolic links, so a link whose target is missing counts as absent here.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Drops the progress display (number, blank, eleven backspaces).
std::string withoutProgress(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A whole run of backspaces counts as one erase of 11 columns, whatever its length. With fewer
    // than 11 characters collected the result becomes empty instead of the size wrapping below
    // zero. Text written after the run is kept, so result words such as "identical" remain
    // directly behind the file name.
    if (s[i] == '\b') {
      // remove the 11 columns written before the backspaces
      out.resize(out.size() >= 11 ? out.size() - 11 : 0);
      while (i + 1 < s.size() && s[i + 1] == '\b') ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

TEST(CommandLine, NoArgumentPrintsUsageAndWritesNothing) {
  ScratchDir dir;
  RunResult r = tolvy(dir.path(), {});
  EXPECT_EQ(r.status, 0);
  const char* expected =
      "\n"
      "To compress:\n"
      "  tolvy -level archive files... (archive will be created)\n"
      "or (Windows):\n"
      "  dir/b | tolvy archive  (file names read from input)\n"
      "\n"
      "level: -0 = store, -1 -2 -3 = faster (uses 21, 28, 42 MB)\n"
      "-4 -5 -6 -7 -8 = smaller (uses 120, 225, 450, 900, 1800 MB)\n"
      "level -4 is default\n"
      "\n"
      "To extract or compare:\n"
      "  tolvy archive  (extracts to stored names)\n"
      "\n"
      "To view contents: more < archive\n"
      "\n";
  // Two banner lines, then the fixed text.
  size_t second = r.out.find('\n', r.out.find('\n') + 1);
  // If the output has no newline at all, the inner find gives npos, npos + 1 wraps to 0 and the
  // outer find gives npos again. The check has to be fatal, because substr(second + 1) would
  // otherwise start at 0 and compare the wrong text.
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(r.out.substr(second + 1), expected);
  // A compressing run does leave this file in its working directory, even with nothing to archive,
  // so its absence shows that printing the usage stops before that step.
  EXPECT_FALSE(exists(dir.file("temp_QEMT_dict1.dic")));
}

const std::string kHint = "Try 'tolvy --help' for more information.\n";

// The message shows the character after the dash. When there is none, or it is outside printable
// ASCII as with 0x01 and 0xe9, a blank takes its place, which is why those expected texts have two
// blanks before the bracket.
TEST(CommandLine, OptionRules) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-"}, 1, "Bad option -  (use -0 to -9)\n" + kHint},
      {{"-x", "arc"}, 1, "Bad option -x (use -0 to -9)\n" + kHint},
      {{"-\x01", "arc"}, 1, "Bad option -  (use -0 to -9)\n" + kHint},
      {{"-\xe9", "arc"}, 1, "Bad option -  (use -0 to -9)\n" + kHint},
      {{"-v", "arc"}, 1, "Bad option -v (use -0 to -9)\n" + kHint},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so an "arc" found afterwards could only come from this run.
    ScratchDir dir;
    RunResult r = tolvy(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_FALSE(exists(dir.file("arc")));
  }
  // The option without an archive name is an error of its own.
  ScratchDir dir;
  RunResult r = tolvy(dir.path(), {"-5"});
  EXPECT_EQ(r.status, 1);
  // Only the presence of a message is checked, not its wording.
  EXPECT_NE(r.err, "");
}

// A level is one dash and one digit: "-10" is not level 1, "-5x" not 5.
TEST(CommandLine, ALevelIsOneDashAndOneDigit) {
  for (const char* option : {"-5x", "-5-", "-55", "-10"}) {
    ScratchDir dir;
    // The blank line is there for the case that an option is wrongly accepted: the run would then
    // read an empty name list, write an archive and end with status 0, which the checks below
    // catch.
    RunResult r = tolvy(dir.path(), {option, "arc"}, "\n");
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, std::string("tolvy: ") + option + ": not a level: a level is one dash and one digit, -0 to -9\n" +
                         kHint);
    EXPECT_FALSE(exists(dir.file("arc"))) << option;
  }
}

TEST(Container, EmptyArchives) {
  ScratchDir dir;
  // The input is a single blank line, which ends the name list at once.
  RunResult r = tolvy(dir.path(), {"-0", "store"}, "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Enter names of files to compress, followed by blank line\n"), 0u);
  EXPECT_EQ(fileText(dir.file("store")), "tolvy -0\r\n\x1a");
  r = tolvy(dir.path(), {"-5", "five"}, "\n");
  // Eight header characters, CR LF, Ctrl-Z and one zero byte make 12. Level 0 ends right after the
  // Ctrl-Z, at 11 bytes. The explicit length keeps the final NUL in the expected string.
  EXPECT_EQ(fileText(dir.file("five")), std::string("tolvy -5\r\n\x1a\x00", 12));
  // No bits-per-character part when nothing was archived.
  EXPECT_NE(r.out.find("\n0 -> 12\n"), std::string::npos) << r.out;
  EXPECT_TRUE(exists(dir.file("temp_QEMT_dict1.dic")));
}

TEST(Container, StoreLayoutIsHeaderListCtrlZAndRawBytes) {
  ScratchDir dir;
  // Excluded extensions keep both files at type 0.
  writeFile(dir.file("a.tar"), std::string("hello"));
  // The data includes the list terminator 0x1a and a NUL, to show that file contents are carried
  // by count and not ended by a marker.
  writeFile(dir.file("b.tar"), std::string("\x00\xff\x1a", 3));
  RunResult r = tolvy(dir.path(), {"-0", "arc", "a.tar", "b.tar"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each file's data follows a type byte, here 0. The length adds up as 10 for the header line, 9
  // + 9 for the list, 1 for Ctrl-Z, 1 + 5 for a.tar and 1 + 3 for b.tar, which is 39.
  EXPECT_EQ(fileText(dir.file("arc")),
            std::string("tolvy -0\r\n5\ta.tar\r\n3\tb.tar\r\n\x1a\x00hello\x00\x00\xff\x1a", 39));
  // The size shown for a file includes its type byte, so 5 becomes 6 and 3 becomes 4. The last
  // line sets the plain total of 8 against the whole archive, header and list included.
  EXPECT_EQ(withoutProgress(r.out).find("5\ta.tar:  ->    6   \n3\tb.tar:  ->    4   \n8 -> 39"), 0u)
      << r.out;
}

TEST(Container, ExtractsComparesAndNeverOverwrites) {
  ScratchDir dir;
  writeFile(dir.file("same.tar"), std::string("0123456789"));
  writeFile(dir.file("longer.tar"), std::string("0123456789"));
  writeFile(dir.file("differ.tar"), std::string("0123456789"));
  writeFile(dir.file("shorter.tar"), std::string("0123456789"));
  // All four files are archived with the same ten bytes. Three are changed afterwards, so that one
  // extraction run meets each outcome of a comparison.
  ASSERT_EQ(tolvy(dir.path(), {"-1", "arc", "same.tar", "longer.tar", "differ.tar", "shorter.tar"}).status, 0);
  writeFile(dir.file("longer.tar"), std::string("0123456789!"));
  writeFile(dir.file("differ.tar"), std::string("01234X6789"));
  writeFile(dir.file("shorter.tar"), std::string("0123"));
  RunResult r = tolvy(dir.path(), {"arc"});
  EXPECT_EQ(r.status, 1);  // differences are not success
  std::string out = withoutProgress(r.out);
  EXPECT_NE(out.find("10\tsame.tar: identical  \n"), std::string::npos) << out;
  EXPECT_NE(out.find("10\tlonger.tar: file is longer\n"), std::string::npos);
  // Offsets count from 0 and bytes are shown in decimal: at offset 5 the file has 'X' (88) and the
  // archive '5' (53).
  EXPECT_NE(out.find("10\tdiffer.tar: differ at 5: file=88 archive=53\n"), std::string::npos);
  // The file ends after four bytes, so at offset 4 its side reads as -1 while the archive still
  // holds '4' (52).
  EXPECT_NE(out.find("10\tshorter.tar: differ at 4: file=-1 archive=52\n"), std::string::npos);
  EXPECT_EQ(fileText(dir.file("differ.tar")), "01234X6789");  // untouched
  // Comparing identical files only is a success.
  writeFile(dir.file("longer.tar"), std::string("0123456789"));
  writeFile(dir.file("differ.tar"), std::string("0123456789"));
  writeFile(dir.file("shorter.tar"), std::string("0123456789"));
  EXPECT_EQ(tolvy(dir.path(), {"arc"}).status, 0);
}

TEST(Container, UncreatableFileIsSkippedAndTheRestStillExtract) {
  // The archive lives in a third directory because it is written from src and read from dst.
  ScratchDir src, dst, store;
  const std::string arc = store.file("arc.tlv");
  writeFile(src.file("one"), std::string(5000, 'a'));
  writeFile(src.file("two"), std::string("second file, after the failure"));
  ASSERT_EQ(run("mkdir sub && cp one sub/one", src.path()).status, 0);
  ASSERT_EQ(tolvy(src.path(), {"-2", arc, "sub/one", "two"}).status, 0);
  // A file where the stored name needs a directory.
  writeFile(dst.file("sub"), std::string("in the way"));
  RunResult r = tolvy(dst.path(), {arc});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sub/one: Not a directory"), std::string::npos) << r.err;
  EXPECT_NE(withoutProgress(r.out).find("sub/one: skipped    \n"), std::string::npos);
  // The second file comes out whole only if the 5000 bytes of the skipped one were still decoded
  // and dropped, since both share one compressed stream.
  EXPECT_EQ(fileText(dst.file("two")), "second file, after the failure");
}

// Each archive is packed at a real level and then gets a different header. "-12" must decode as
// level 2, and "-Q", which has no digit, as level 4, the default level of the usage text.
TEST(Container, HeaderLevelComesFromItsLastCharacter) {
  ScratchDir dir;
  writeFile(dir.file("f.tar"), std::string(3000, 'z') + "tail");
  for (auto& levels : std::vector<std::pair<std::string, std::string>>{{"-2", "tolvy -12"},
                                                                      {"-4", "tolvy -Q"}}) {
    ASSERT_EQ(tolvy(dir.path(), {levels.first, "arc", "f.tar"}).status, 0);
    std::string arc = fileText(dir.file("arc"));
    // Replaces just the eight characters "tolvy -2" or "tolvy -4". The CR LF after them stays, and
    // the header may grow by a byte, as it does with "-12".
    arc.replace(0, 8, levels.second);
    writeFile(dir.file("arc"), arc);
    RunResult r = tolvy(dir.path(), {"arc"});
    EXPECT_EQ(r.status, 0) << levels.second;
    // f.tar is still in the directory, so the run compares instead of creating. A wrong level
    // would show up as a difference.
    EXPECT_NE(r.out.find("identical"), std::string::npos) << levels.second;
    ASSERT_EQ(run("rm arc", dir.path()).status, 0);
  }
}

TEST(Container, RejectsWhatIsNotAnArchive) {
  ScratchDir dir;
  writeFile(dir.file("plain"), std::string("just some text\n"));
  // An existing first name is taken as an archive to read even when another name follows it, so
  // the file is refused and not replaced by a new archive.
  RunResult r = tolvy(dir.path(), {"plain", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "plain: not a tolvy file\n");
  EXPECT_EQ(fileText(dir.file("plain")), "just some text\n");  // never overwritten
  // The list stops without its Ctrl-Z. The header is valid, so the error is a different one from
  // that for a file that is no archive.
  writeFile(dir.file("cut"), std::string("tolvy -0\r\n5\tx\r\n"));
  r = tolvy(dir.path(), {"cut"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Archive cut is incomplete\n");
  writeFile(dir.file("empty"), std::string());
  EXPECT_EQ(tolvy(dir.path(), {"empty"}).err, "empty: not a tolvy file\n");
}

TEST(Container, ListLinesAreReadLikeAtol) {
  ScratchDir dir;
  // Leading blanks and a sign before the size; the name is all after the
  // first TAB.
  std::string arc = std::string("tolvy -0\r\n  +3\tx\ty\r\n0\tzero\r\n\x1a") +
                    std::string("\x00" "abc" "\x00", 5);
  // The data is five bytes: type 0 and "abc" for the first file, then a lone type byte for the
  // empty one. The literal is split after \x00 because a, b and c are hex digits and would be read
  // as part of the escape.
  writeFile(dir.file("arc"), arc);
  RunResult r = tolvy(dir.path(), {"arc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fileText(dir.file("x\ty")), "abc");
  // A file of size 0 is still created.
  EXPECT_TRUE(exists(dir.file("zero")));
  EXPECT_EQ(fileText(dir.file("zero")), "");
}

// A list line whose size is not a number, is negative or makes the sizes
// reach 2 GiB is reported with its line before anything is decoded.
TEST(Mends, BadListSizesStopTheRunBeforeDecoding) {
  struct Case {
    std::string list;
    std::string message;
  };
  // Each list begins with a valid one-byte file, whose absence afterwards proves that the entire
  // list is checked before any output. That byte also counts towards the limit: 1 + 2147483647 is
  // exactly 2^31, which is already too much.
  const Case cases[] = {
      {"1\tfirst\r\nabc\tzero\r\n", "list line 2 (zero): its size is not a number"},
      {"1\tfirst\r\n-1\tbad\r\n", "list line 2 (bad): its size is negative"},
      {"1\tfirst\r\n99999999999999999999\thuge\r\n", "list line 2 (huge): the file sizes reach 2 GiB"},
      {"1\tfirst\r\n2147483647\tbig\r\n", "list line 2 (big): the file sizes reach 2 GiB"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.file("arc"), "tolvy -0\r\n" + c.list + "\x1a" + std::string("\x00z\x00", 3));
    RunResult r = tolvy(dir.path(), {"arc"});
    EXPECT_EQ(r.status, 1) << c.list;
    EXPECT_NE(r.err.find("arc: " + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.file("first"))) << c.list;
  }
}

TEST(Mends, DamageThatLosesTheStreamStopsTheExtraction) {
  // A text stream whose length field no file of its size can have: where
  // its data ends is unknown, so the files after it are not extracted from
  // whatever the coder would give next.
  ScratchDir dir;
  // The data is type byte 4, a length field of four 0xff bytes, and then \x00xyz. Those last four
  // bytes look just like a stored three-byte file, so a run that simply read on would create b
  // from them.
  std::string arc = std::string("tolvy -0\r\n5\ta\r\n3\tb\r\n\x1a") +
                    std::string("\x04\xff\xff\xff\xff" "\x00" "xyz", 9);
  writeFile(dir.file("arc"), arc);
  RunResult r = tolvy(dir.path(), {"arc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(dir.file("a")));
  EXPECT_FALSE(exists(dir.file("b")));
  EXPECT_NE(r.err.find("tolvy: a: corrupt text stream"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tolvy: not extracted, since the archive is damaged before them: b\n"),
            std::string::npos)
      << r.err;
  // The file that was given up gets no line of its own in the normal output either.
  EXPECT_EQ(withoutProgress(r.out).find("3\tb"), std::string::npos) << r.out;
}

TEST(Container, NamesFromStandardInput) {
  ScratchDir dir;
  writeFile(dir.file("a.tar"), std::string("A"));
  writeFile(dir.file("b.tar"), std::string("B"));
  // In the first case the blank line ends the list, so "ignored" is not taken as a name. In the
  // second the CR before the LF is not part of the name. In the third a.tar is lost as well, since
  // Ctrl-Z comes before its line is finished, and the run still succeeds with an empty list.
  struct Case {
    std::string input;
    std::string list;
  } cases[] = {
      {"a.tar\nb.tar\n\nignored\n", "1\ta.tar\r\n1\tb.tar\r\n"},
      {"a.tar\r\nb.tar", "1\ta.tar\r\n"},  // a last line without LF is lost
      {"a.tar\x1a" "b.tar\n", ""},           // Ctrl-Z ends the input
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run("rm -f arc", dir.path()).status, 0);
    RunResult r = tolvy(dir.path(), {"-0", "arc"}, c.input);
    EXPECT_EQ(r.status, 0);
    std::string arc = fileText(dir.file("arc"));
    // The header "tolvy -0\r\n" is 10 bytes long, so this cuts out what lies between it and the
    // Ctrl-Z.
    EXPECT_EQ(arc.substr(10, arc.find('\x1a') - 10), c.list);
  }
}

// The files are made with truncate, which leaves them sparse, so the test needs hardly any disk
// space. The sum must stay below 2^31: two halves of 1073741824 bytes reach it exactly and are
// refused.
TEST(Container, TwoGigabyteLimit) {
  ScratchDir dir;
  // .tar names keep the given order (all type 0, no text detection).
  ASSERT_EQ(run("truncate -s 2147483648 big.tar && truncate -s 1073741824 half1.tar half2.tar", dir.path()).status, 0);
  writeFile(dir.file("small.tar"), std::string("x"));
  RunResult r = tolvy(dir.path(), {"-0", "arc", "small.tar", "big.tar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File sizes must total less than 2 gigabytes\n"
                   "tolvy: big.tar: the sizes reach 2 GiB with this file\n");
  EXPECT_FALSE(exists(dir.file("arc")));  // no broken archive is left
  // Two files that reach 2^31 together.
  r = tolvy(dir.path(), {"-0", "arc2", "half1.tar", "half2.tar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(dir.file("arc2")));
  // Lists everything in the directory, hidden names included, so a partial archive or a stray
  // temporary file under another name would also fail the test.
  EXPECT_EQ(run("ls -A", dir.path()).out, "big.tar\nhalf1.tar\nhalf2.tar\nsmall.tar\ntemp_QEMT_dict1.dic\n");
}

TEST(Container, MissingFileIsLeftOutAndTheRunFails) {
  ScratchDir dir;
  writeFile(dir.file("here.tar"), std::string("present"));
  RunResult r = tolvy(dir.path(), {"-1", "arc", "gone.tar", "here.tar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("gone.tar: No such file or directory"), std::string::npos);
  std::string arc = fileText(dir.file("arc"));
  EXPECT_EQ(arc.substr(0, arc.find('\x1a')), "tolvy -1\r\n7\there.tar\r\n");
  // Extracting in a second directory makes the program create here.tar. Beside the original it
  // would only compare.
  ScratchDir out;
  EXPECT_EQ(tolvy(out.path(), {dir.file("arc")}).status, 0);
  EXPECT_EQ(fileText(out.file("here.tar")), "present");
}

// Extraction only creates files inside the current directory.
TEST(Mends, UnsafeStoredNamesAreNotCreated) {
  // The run takes place in a subdirectory, so a name that climbs one level lands in outer, where
  // the checks can see it and where it is still scratch space.
  ScratchDir outer;
  ASSERT_EQ(run("mkdir work", outer.path()).status, 0);
  std::string absolute = outer.file("absolute.txt");
  std::string list = "1\t" + absolute + "\r\n1\t../up.txt\r\n1\t\r\n1\tsub/../../x\r\n1\tok.txt\r\n";
  // Five files of one byte, each behind a type byte 0, make 10 bytes. The refused names own A to
  // D, so ok.txt gets E only if the bytes of each refused file are consumed. The literals are
  // split because letters such as B would otherwise extend the \x00 escape.
  std::string arc = "tolvy -0\r\n" + list + "\x1a" + std::string("\x00" "A\x00" "B\x00" "C\x00" "D\x00" "E", 10);
  writeFile(outer.file("work/arc"), arc);
  RunResult r = tolvy(outer.file("work"), {"arc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(absolute));
  EXPECT_FALSE(exists(outer.file("up.txt")));
  EXPECT_FALSE(exists(outer.file("x")));
  EXPECT_EQ(fileText(outer.file("work/ok.txt")), "E");  // still in step
  EXPECT_NE(r.err.find(absolute), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("../up.txt"), std::string::npos);
  EXPECT_NE(r.err.find("sub/../../x"), std::string::npos);
  EXPECT_NE(withoutProgress(r.out).find("1\t../up.txt: skipped    \n"), std::string::npos);
}

TEST(Mends, DanglingLinkIsNotWrittenThrough) {
  ScratchDir dir;
  writeFile(dir.file("f.tar"), std::string("data"));
  ASSERT_EQ(tolvy(dir.path(), {"-0", "arc", "f.tar"}).status, 0);
  ScratchDir out;
  // Opening the link for reading fails as if there were no file, yet opening it to create one
  // would make the target, outside the name that was stored.
  ASSERT_EQ(run("ln -s " + shellQuote(out.file("target")) + " f.tar", out.path()).status, 0);
  RunResult r = tolvy(out.path(), {dir.file("arc")});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(out.file("target")));
}

// Write failures (here a file size limit) are reported, never a success.
TEST(Mends, WriteErrorsAreReported) {
  ScratchDir dir;
  writeFile(dir.file("big.tar"), std::string(200000, 'q'));
  writeFile(dir.file("small.tar"), std::string("tiny"));
  // The archive itself cannot be written in full.
  RunResult r = run("ulimit -f 20; " + tolvyCommand({"-0", "arc", "big.tar"}), dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("arc: File too large"), std::string::npos) << r.err;
  // The result lines with sizes must not appear for an archive that failed.
  EXPECT_EQ(r.out.find(" -> "), std::string::npos);
  EXPECT_FALSE(exists(dir.file("arc")));  // no broken archive is left
  // An extracted file cannot be written in full; the next one still is.
  ASSERT_EQ(tolvy(dir.path(), {"-1", "arc", "big.tar", "small.tar"}).status, 0);
  ScratchDir out;
  r = run("ulimit -f 20; " + tolvyCommand({dir.file("arc")}), out.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("big.tar: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(withoutProgress(r.out).find("big.tar: extracted"), std::string::npos);
  // The partly written file is removed, so a later run cannot take it for an existing file to
  // compare with.
  EXPECT_FALSE(exists(out.file("big.tar")));
  EXPECT_EQ(fileText(out.file("small.tar")), "tiny");
}

// The list ends a name at the line break and the whole list at Ctrl-Z, so names containing either
// cannot be stored. Such files are dropped, the rest are archived and the status is 1.
TEST(Mends, NamesThatCannotBeStoredAreLeftOut) {
  ScratchDir dir;
  writeFile(dir.file("good.tar"), std::string("g"));
  writeFile(dir.file("line\nbreak"), std::string("n"));
  writeFile(dir.file("ctrl\x1az"), std::string("z"));
  // A path of more than 510 bytes through nested folders.
  std::string deep;
  // Six folders of 91 bytes with their slash give 546, past the limit, while five would give only
  // 455. Each part stays short enough for common file systems, so only the total length is at
  // issue.
  for (int i = 0; i < 6; ++i) deep += std::string(90, 'd') + "/";
  ASSERT_EQ(run("mkdir -p " + shellQuote(deep), dir.path()).status, 0);
  writeFile(dir.file(deep + "f"), std::string("deep"));
  RunResult r = tolvy(dir.path(), {"-0", "arc", "line\nbreak", "ctrl\x1az", deep + "f", "good.tar"});
  EXPECT_EQ(r.status, 1);
  std::string arc = fileText(dir.file("arc"));
  EXPECT_EQ(arc.substr(0, arc.find('\x1a')), "tolvy -0\r\n1\tgood.tar\r\n");
  EXPECT_NE(r.err.find("line\\nbreak"), std::string::npos) << r.err;  // shown escaped
  EXPECT_NE(r.err.find("left out"), std::string::npos);
  // The longest storable line is 510 bytes.
  const std::string folders = deep.substr(0, 4 * 91);
  // The four folders take 364 bytes and the size with its TAB ("1\t") takes 2, leaving 144 for the
  // file name. The limit thus covers size, TAB and name, but not the CR LF.
  std::string name510 = folders + std::string(510 - 2 - folders.size(), 'e');
  writeFile(dir.file(name510), std::string("1"));
  ASSERT_EQ(2 + name510.size(), 510u);
  EXPECT_EQ(tolvy(dir.path(), {"-0", "arc510", name510}).status, 0);
  ScratchDir out;
  // The folders are made beforehand, so this checks the long name alone and not the creation of
  // directories.
  ASSERT_EQ(run("mkdir -p " + shellQuote(folders), out.path()).status, 0);
  EXPECT_EQ(tolvy(out.path(), {dir.file("arc510")}).status, 0);
  EXPECT_EQ(fileText(out.file(name510)), "1");
}

}  // namespace
