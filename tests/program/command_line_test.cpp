// The command line as users of tar, xz, zstd and 7-Zip first try it:
// every wrong guess ends with a message and exit 1, or does what was
// asked, and none writes an archive that was not asked for. Then the modes
// and options that make it fit pipelines: member selection, --force,
// --skip-existing, --exclude, "-" for standard input and output, --stdout,
// --directory when creating, and --list --verbose / --json.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

using namespace tolvy_test;

// Runs the real program in scratch directories and judges it by exit status, by the messages on
// each stream and by which files stand there afterwards. Most tests are tables: a loop builds
// fresh directories for a row, runs the program once on them and compares the outcome with the
// row, so no row sees what an earlier one left. Plain runs go through this wrapper, which fixes
// the bound at 120, while pipelines and redirections are shell commands given to run(). The sample
// texts kA and kB are shared and constant, so a file's bytes can be compared wherever it ends up.
RunResult tolvy(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "") {
  return runBounded(dir, args, 120, input);
}

// Built from the whole byte range, so zero bytes and "\r\n" survive and an archive can be searched
// or compared like any other text.
std::string text(const std::string& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

// lstat looks at the name itself, so a symbolic link counts as existing even when its target does
// not. An error of any kind counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// An empty part is found in every string, so an expected message must not be left empty.
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The two texts differ in length and in the second argument, so contents that were swapped between
// a.txt and b.txt would show. The 4000 of kB is also the size the listing test looks for.
const std::string kA = proseText(6000, 1);
const std::string kB = proseText(4000, 2);

// A scratch directory with a.txt and b.txt and the archive tree.tlv of
// both, made in a directory of its own so that the work directory holds
// only the archive and the sources.
struct Work {
  ScratchDir dir;
  Work() {
    writeFile(dir.file("a.txt"), kA);
    writeFile(dir.file("b.txt"), kB);
    // The archive is made before the files move to src/, so its members are plain a.txt and b.txt.
    // EXPECT is used because gtest's fatal assertions cannot stand in a constructor; after a
    // failure here the test body still runs.
    EXPECT_EQ(tolvy(dir.path(), {"-1", "tree.tlv", "a.txt", "b.txt"}).status, 0);
    // With the sources out of the way, an a.txt in the work directory can only have come from
    // extraction. The rows that list a.txt under mustNotExist rely on this.
    run("mkdir src && mv a.txt b.txt src/", dir.path());
  }
  std::string file(const std::string& name) const { return dir.file(name); }
};

TEST(CommandLine, WrongGuessesAreRefusedOrDoWhatTheySay) {
  // One command line and its outcome. The two name lists are relative to the work directory and
  // may be empty, in which case only status and message are checked.
  struct Row {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;                    // on standard error (exit 1) or output (exit 0)
    std::vector<std::string> mustExist;     // after the run
    std::vector<std::string> mustNotExist;  // after the run
  };
  const std::string hint = "Try 'tolvy --help'";
  // What a name means depends on whether the archive exists. {"-1", "tree.tlv", "newfile"} finds
  // tree.tlv there, so newfile is taken for a member to extract and the run ends with 1.
  // {"--create", "x", "tree.tlv"} forces the other reading and stores tree.tlv in a new archive x.
  // In the row with -5 and --list the answer is "level 1", the level Work used, not the one on the
  // command line.
  const Row rows[] = {
      {{"x", "tree.tlv"}, "", 1, "takes no command letters", {}, {"x"}},
      {{"tf", "tree.tlv"}, "", 1, "takes no command letters", {}, {"tf"}},
      {{"--create", "x", "tree.tlv"}, "", 0, "tree.tlv", {"x"}, {}},
      {{"-5", "--list", "tree.tlv"}, "", 0, "tree.tlv: level 1", {}, {"--list", "a.txt"}},
      {{"tree.tlv", "--directory=out"}, "", 0, "extracted", {"out/a.txt", "out/b.txt"}, {"a.txt"}},
      {{"tree.tlv", "a.txt"}, "", 0, "a.txt: extracted", {"a.txt"}, {"b.txt"}},
      {{"-1", "tree.tlv", "newfile"}, "", 1, "newfile: not found in the archive", {}, {"a.txt", "newfile"}},
      {{"tre.tlv"}, "", 1, "no file names", {}, {"tre.tlv"}},
      {{"-10", "a.tlv", "src/a.txt"}, "", 1, "-10: not a level", {}, {"a.tlv"}},
      {{"-5x", "a.tlv", "src/a.txt"}, "", 1, "-5x: not a level", {}, {"a.tlv"}},
      {{"-1", "-1", "a.tlv", "src/a.txt"}, "", 1, "-1: a level is given twice", {}, {"a.tlv", "-1"}},
      {{"-h"}, "", 0, "Usage: tolvy", {}, {}},
      {{"-V"}, "", 0, "tolvy ", {}, {}},
      {{"-v", "tree.tlv"}, "", 1, hint, {}, {"a.txt"}},
      {{"--checksums", "tree.tlv"}, "", 1, "tree.tlv exists: --checksums applies only when creating", {}, {"a.txt"}},
      {{"--create", "tree.tlv", "src/a.txt"}, "", 1, "--create never replaces an archive", {}, {}},
      {{"--extract", "none.tlv"}, "", 1, "none.tlv: No such file or directory", {}, {"none.tlv"}},
      {{"--force", "new.tlv", "src/a.txt"}, "", 1, "--force applies only when extracting", {}, {"new.tlv"}},
      {{"--list", "--test", "tree.tlv"}, "", 1, "--list and --test cannot be given together", {}, {}},
      {{"--directory=out", "new.tlv", "src/a.txt"}, "", 1, "new.tlv: No such file or directory", {}, {"new.tlv"}},
      {{"-"}, "", 1, "Bad option -  (use -0 to -9)", {}, {}},
      {{"--quiet", "-", "src/a.txt"}, "", 1, "needs --create, --extract, --list or --test", {}, {}},
      {{"--stdout", "--test", "tree.tlv"}, "", 1, "--stdout applies only when extracting", {}, {}},
      {{"--json", "tree.tlv"}, "", 1, "--json applies only with --list", {}, {"a.txt"}},
  };
  for (const Row& row : rows) {
    std::string label;
    for (const std::string& a : row.args) label += a + " ";
    SCOPED_TRACE(label);
    // Made anew for each row, because several rows write files that would turn the next row's
    // creation into an extraction.
    Work w;
    // Present in every row, so that the row giving --directory=out with new.tlv can fail only over
    // the archive and its message must name new.tlv.
    run("mkdir out", w.dir.path());
    const RunResult r = tolvy(w.dir.path(), row.args, row.input);
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    // A refusal must be explained on standard error alone. After a success the text may stand on
    // either stream, so both are searched.
    EXPECT_TRUE(contains(row.status ? r.err : r.out + r.err, row.message)) << r.out << r.err;
    for (const std::string& f : row.mustExist) EXPECT_TRUE(exists(w.file(f))) << f;
    for (const std::string& f : row.mustNotExist) EXPECT_FALSE(exists(w.file(f))) << f;
  }
}

TEST(CommandLine, LongOptionsAfterTheNamesApply) {
  Work w;
  const RunResult r = tolvy(w.dir.path(), {"-1", "x.tlv", "src/a.txt", "--checksums"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The checksum field is readable text inside the archive, so the raw bytes show whether the
  // option took effect.
  EXPECT_TRUE(contains(text(w.file("x.tlv")), " xxh3=")) << "--checksums after the names was not taken";
}

TEST(CommandLine, ExistingFilesAreComparedReplacedOrSkipped) {
  // Each row: what stands under a.txt before extracting, the options, and
  // what a.txt must be after; b.txt is extracted in every row.
  ScratchDir outside;
  // Shared by all rows and kept outside their directories: a write through the link in any row
  // would change it and fail the check at the end of that row.
  writeFile(outside.file("target"), std::string("not to be touched"));
  struct Row {
    const char* label;
    std::function<void(const std::string& dir)> setup;
    std::vector<std::string> options;
    bool checksums;
    int status;
    std::string after;  // a.txt's bytes
    bool link;          // a.txt still a link
  };
  // "edited" has six letters and replaces bytes 100 to 105, so the file keeps its 6000 bytes and a
  // comparison by size alone would not notice the difference.
  const std::string edited = kA.substr(0, 100) + "edited" + kA.substr(106);
  // Both lambdas hold references to locals of this test, which is sound because the rows are used
  // only before it returns.
  auto edit = [&](const std::string& d) { writeFile(d + "/a.txt", edited); };
  auto link = [&](const std::string& d) { symlink(outside.file("target").c_str(), (d + "/a.txt").c_str()); };
  const Row rows[] = {
      {"edited, compared", edit, {}, false, 1, edited, false},
      {"edited, --force", edit, {"--force"}, false, 0, kA, false},
      {"edited, --force, checksums", edit, {"--force"}, true, 0, kA, false},
      {"edited, --skip-existing", edit, {"--skip-existing"}, false, 0, edited, false},
      {"a link, refused", link, {}, false, 1, "not to be touched", true},
      {"a link, --force replaces the link", link, {"--force"}, false, 0, kA, false},
      {"a link, --skip-existing", link, {"--skip-existing"}, false, 0, "not to be touched", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchDir src, out;
    writeFile(src.file("a.txt"), kA);
    writeFile(src.file("b.txt"), kB);
    std::vector<std::string> create = {"-1", "t.tlv", "a.txt", "b.txt"};
    // Checksums are chosen when the archive is made, so this is a flag of the row and not one of
    // its extraction options.
    if (row.checksums) create.insert(create.begin(), "--checksums");
    ASSERT_EQ(tolvy(src.path(), create).status, 0);
    // Must come before the extraction, which is to find the name already taken.
    row.setup(out.path());
    std::vector<std::string> args = row.options;
    args.push_back(src.file("t.tlv"));
    const RunResult r = tolvy(out.path(), args);
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    // Reading follows a link, so in the rows that keep it these are the bytes of the target.
    EXPECT_EQ(text(out.file("a.txt")), row.after);
    struct stat st;
    // lstat and not stat, since the question is whether the name is still a link or has become a
    // regular file.
    ASSERT_EQ(lstat(out.file("a.txt").c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), row.link);
    // Holds for the rows with status 1 too: a refused a.txt must not stop the members after it.
    EXPECT_EQ(text(out.file("b.txt")), kB);
    EXPECT_EQ(text(outside.file("target")), "not to be touched") << "written through the link";
    for (const std::string& t : temporaries(snapshot(out.path()))) ADD_FAILURE() << "temporary left: " << t;
  }
}

TEST(CommandLine, ForceGivesTheReplacedFileItsStoredAttributes) {
  ScratchDir src, out;
  writeFile(src.file("a.txt"), kA);
  ASSERT_EQ(chmod(src.file("a.txt").c_str(), 0600), 0);
  // A time far in the past, set before archiving, cannot be mistaken for the time of extraction.
  ASSERT_EQ(run("touch -d 2020-01-02T03:04:05 a.txt", src.path()).status, 0);
  ASSERT_EQ(tolvy(src.path(), {"--attributes", "-1", "t.tlv", "a.txt"}).status, 0);
  writeFile(out.file("a.txt"), std::string("old"));
  // The old file gets a mode other than the stored 0600, so a replacement that kept the old
  // attributes would fail below.
  ASSERT_EQ(chmod(out.file("a.txt").c_str(), 0644), 0);
  const RunResult r = tolvy(out.path(), {"--force", src.file("t.tlv")});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat a, b;
  ASSERT_EQ(stat(src.file("a.txt").c_str(), &a), 0);
  ASSERT_EQ(stat(out.file("a.txt").c_str(), &b), 0);
  EXPECT_EQ(b.st_mode & 0777, 0600u);
  // Compared with the source and not with a fixed number, because touch reads the date in the
  // local time zone.
  EXPECT_EQ(b.st_mtime, a.st_mtime);
  EXPECT_EQ(text(out.file("a.txt")), kA);
}

TEST(CommandLine, MembersPatternsAndExcludes) {
  ScratchDir src;
  run("mkdir -p d/sub && echo one > d/one.txt && echo two > d/sub/two.txt && echo c > d/sub/c.h && echo top > top.txt",
      src.path());
  ASSERT_EQ(tolvy(src.path(), {"-1", "t.tlv", "d", "top.txt"}).status, 0);
  struct Row {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> extracted;
  };
  // A directory name selects everything below it, and excluding "sub" drops both files in d/sub.
  // The pattern "*.txt" reaches into subdirectories: it takes d/sub/two.txt as well as top.txt. An
  // unknown name makes the status 1, yet d/one.txt given beside it is still extracted.
  const Row rows[] = {
      {{"d/sub"}, 0, {"d/sub/two.txt", "d/sub/c.h"}},
      {{"--wildcards", "*.txt"}, 0, {"d/one.txt", "d/sub/two.txt", "top.txt"}},
      {{"--exclude=*.txt"}, 0, {"d/sub/c.h"}},
      {{"--exclude=sub"}, 0, {"d/one.txt", "top.txt"}},
      {{"d/one.txt", "nothing"}, 1, {"d/one.txt"}},
      {{"*.txt"}, 1, {}},  // not a pattern without --wildcards
  };
  const std::vector<std::string> all = {"d/one.txt", "d/sub/two.txt", "d/sub/c.h", "top.txt"};
  for (const Row& row : rows) {
    std::string label;
    for (const std::string& a : row.args) label += a + " ";
    SCOPED_TRACE(label);
    ScratchDir out;
    std::vector<std::string> args = {src.file("t.tlv")};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const RunResult r = tolvy(out.path(), args);
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    for (const std::string& f : all) {
      const bool wanted = std::find(row.extracted.begin(), row.extracted.end(), f) != row.extracted.end();
      // Checked in both directions for all four members, so one extracted without being asked for
      // fails the row just as a missing one does.
      EXPECT_EQ(exists(out.file(f)), wanted) << f;
      if (wanted) {
        EXPECT_EQ(text(out.file(f)), text(src.file(f))) << f;
      }
    }
  }
  // Excluded when creating.
  ASSERT_EQ(tolvy(src.path(), {"--exclude=*.h", "--exclude=top.txt", "-1", "e.tlv", "d", "top.txt"}).status, 0);
  // The listing shows what was stored. top.txt must be missing although it was named on the
  // command line: an exclusion outweighs a name given outright.
  const RunResult list = tolvy(src.path(), {"--list", "e.tlv"});
  EXPECT_TRUE(contains(list.out, "d/one.txt") && contains(list.out, "d/sub/two.txt")) << list.out;
  EXPECT_FALSE(contains(list.out, "c.h") || contains(list.out, "top.txt")) << list.out;
}

TEST(CommandLine, PipelinesRoundTripADirectoryTree) {
  // out receives the tree from an archive opened by name, out2 from the same archive read through
  // a pipe.
  ScratchDir src, out, out2;
  run("mkdir -p tree/sub", src.path());
  writeFile(src.file("tree/prog"), binaryData(20000, 3));
  writeFile(src.file("tree/a.txt"), kA);
  writeFile(src.file("tree/sub/b.txt"), kB);
  const std::string program = shellQuote(tolvyBinary());
  // tar into tolvy, archive on standard output.
  RunResult r = run("tar cf - tree | " + program + " --create --checksums -2 - - > tree.tar.tlv", src.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Ten bytes: eight for "tolvy -2" and two for the line end. They must be the very first, so a
  // message written to standard output ahead of the archive would also fail here.
  EXPECT_EQ(text(src.file("tree.tar.tlv")).compare(0, 10, "tolvy -2\r\n"), 0);
  EXPECT_TRUE(contains(r.err, "stdin")) << "the messages go to standard error: " << r.err;
  // tolvy to standard output into tar, and the archive read from a pipe.
  r = run(program + " --stdout " + shellQuote(src.file("tree.tar.tlv")) + " | tar xf -", out.path());
  ASSERT_EQ(r.status, 0) << r.err;
  r = run("cat " + shellQuote(src.file("tree.tar.tlv")) + " | " + program + " --extract --stdout - | tar xf -",
          out2.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // EXPECT_TRUE on the comparison keeps a mismatch from printing thousands of binary bytes.
  for (const ScratchDir* d : {&out, &out2})
    for (const char* f : {"tree/a.txt", "tree/sub/b.txt", "tree/prog"})
      EXPECT_TRUE(readFile(d->file(f)) == readFile(src.file(f))) << f;
  // Data that do not match their checksum fail --stdout: a byte changed
  // in a stored (level 0) archive decodes to other bytes.
  r = run("tar cf - tree | " + program + " --create --checksums -0 - - > stored.tlv", src.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string arc = text(src.file("stored.tlv"));
  // Exclusive or with 0x20 changes any byte, for example 0x41 to 0x61, and leaves the length
  // alone. The tree holds 30000 bytes of file data, so 700 from the end lies within the archive.
  arc[arc.size() - 700] = static_cast<char>(arc[arc.size() - 700] ^ 0x20);
  writeFile(src.file("bad.tlv"), arc);
  r = run(program + " --stdout bad.tlv > /dev/null", src.path());
  EXPECT_EQ(r.status, 1);
  // Data that came from standard input is stored under the name stdin, so that is the name the
  // error must give.
  EXPECT_TRUE(contains(r.err, "stdin")) << r.err;
  // The list of an archive read from standard input.
  r = run(program + " --list - < tree.tar.tlv", src.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The spaces before and the line end after pin the name down as the whole last column.
  EXPECT_TRUE(contains(r.out, "  stdin\n")) << r.out;
}

// The assignment before the command holds for that one run and leaves this process's environment
// alone. The shell creates out.tlv for the redirection whatever happens, so its existence proves
// nothing and only status and message are checked.
TEST(CommandLine, TemporaryFilesGoToTmpdir) {
  Work w;
  // With TMPDIR pointing nowhere, what needs a temporary says so.
  const RunResult r = run("TMPDIR=/nonexistent/dir " + tolvyCommand({"--create", "-1", "-", "src/a.txt"}) + " > out.tlv",
                          w.dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "/nonexistent/dir")) << r.err;
}

TEST(CommandLine, NamesWhenCreatingStayInside) {
  ScratchDir top;
  run("mkdir -p work tree/sub && echo a > tree/a.txt && echo b > tree/sub/b.txt", top.path());
  // From another directory: the stored names lose their "../".
  RunResult r = tolvy(top.file("work"), {"-1", "up.tlv", "../tree"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "leading \"/\" and \"../\" removed")) << r.err;
  // --directory reads the names there and stores them as given.
  r = tolvy(top.file("work"), {"--create", "--directory=..", "-1", "c.tlv", "tree"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Both ways of naming the tree must give the same stored names, so one set of expectations
  // serves: "../tree" and "tree" read from ".." both extract as tree/a.txt and tree/sub/b.txt.
  for (const char* arc : {"up.tlv", "c.tlv"}) {
    SCOPED_TRACE(arc);
    ScratchDir out;
    r = tolvy(out.path(), {top.file(std::string("work/") + arc)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(out.file("tree/a.txt")), "a\n");
    EXPECT_EQ(text(out.file("tree/sub/b.txt")), "b\n");
  }
  // A copy of the built-in dictionary left by a run in the tree is left out.
  writeFile(top.file("tree/temp_QEMT_dict1.dic"), builtInDictionary());
  r = tolvy(top.file("work"), {"--create", "-1", "d.tlv", "../tree"});
  // Leaving the dictionary out is reported but is no failure, so the status stays 0.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "tree/temp_QEMT_dict1.dic: a copy of the built-in dictionary, left out")) << r.err;
  EXPECT_FALSE(contains(tolvy(top.file("work"), {"--list", "d.tlv"}).out, "temp_QEMT")) << "the dictionary was stored";
}

TEST(CommandLine, ListVerboseAndJson) {
  ScratchDir dir;
  // The quote in the name is there for the JSON output, which has to escape it.
  writeFile(dir.file("q\"uote.txt"), kB);
  ASSERT_EQ(chmod(dir.file("q\"uote.txt").c_str(), 0640), 0);
  ASSERT_EQ(tolvy(dir.path(), {"--checksums", "--attributes", "-1", "v.tlv", "q\"uote.txt"}).status, 0);
  // The same file without checksums or attributes, to show how the listings present values that
  // were not stored.
  ASSERT_EQ(tolvy(dir.path(), {"-1", "plain.tlv", "q\"uote.txt"}).status, 0);
  RunResult r = tolvy(dir.path(), {"--list", "--verbose", "v.tlv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "-rw-r-----")) << r.out;
  EXPECT_TRUE(contains(r.out, "  4000  ")) << r.out;
  r = tolvy(dir.path(), {"--list", "--verbose", "plain.tlv"});
  // Without stored attributes the line begins with a dash where the mode would stand, and the next
  // check finds another dash after the size.
  EXPECT_TRUE(contains(r.out, "\n-      ")) << r.out;
  EXPECT_TRUE(contains(r.out, "  4000  -      ")) << r.out;
  r = tolvy(dir.path(), {"--list", "--json", "v.tlv"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Position 0 means that nothing precedes the first object. The name must appear as q\"uote.txt,
  // with the backslash.
  EXPECT_EQ(r.out.find("{\"name\":\"q\\\"uote.txt\",\"size\":4000,\"xxh3\":\""), 0u) << r.out;
  EXPECT_TRUE(contains(r.out, ",\"mode\":\"0640\",\"mtime\":")) << r.out;
  r = tolvy(dir.path(), {"--list", "--json", "plain.tlv"});
  // Compared whole: fields that were not stored are absent, not null or empty, and the object ends
  // with a newline.
  EXPECT_EQ(r.out, "{\"name\":\"q\\\"uote.txt\",\"size\":4000}\n");
}

}  // namespace
