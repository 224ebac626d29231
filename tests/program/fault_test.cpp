// Faults around the program, through the real binary: writes that fail
// (a file size limit: tolvy ignores SIGXFSZ, so the write returns EFBIG),
// memory that runs out, an archive name that cannot be read, runs at the
// same time in one directory, a run killed or signalled in the middle, a
// file that changes while it is archived, a FIFO where the dictionary file
// goes, a directory that cannot be read, and standard output that cannot
// be written. None may leave a broken archive, a partial file under a
// stored name, a temporary, or a changed dictionary file, or end with exit
// status 0 when something was lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver/archive_writer.h"
#include "driver/fatal_error.h"
#include "program_support.h"
#include "wrt/wrt_engine.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOLVY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVY_TEST_ASAN 1
#endif
#endif

namespace {

using namespace tolvy_test;

const char kDictionary[] = "temp_QEMT_dict1.dic";

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string text(const std::string& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

std::string dictionaryText() { return std::string(builtInDictionary().begin(), builtInDictionary().end()); }

void expectNoTemporaries(const std::string& dir) {
  for (const std::string& t : temporaries(snapshot(dir))) ADD_FAILURE() << "temporary left: " << t;
}

// A file size limit of `blocks` (512 or 1024 bytes each, by the shell) for
// one run of the program with args in dir.
RunResult runLimited(const std::string& dir, int blocks, const std::vector<std::string>& args) {
  return run("ulimit -f " + std::to_string(blocks) + "; timeout -k 5 300 " + tolvyCommand(args), dir);
}

TEST(Faults, WriteFaultOnTheArchiveLeavesNoArchive) {
  for (const char* level : {"-0", "-1"}) {
    SCOPED_TRACE(level);
    ScratchDir dir;
    writeFile(dir.file("big.tar"), binaryData(300000, 4));
    // The dictionary file is there already, so only the archive is written.
    writeFile(dir.file(kDictionary), builtInDictionary());
    const RunResult r = runLimited(dir.path(), 40, {level, "arc", "big.tar"});
    EXPECT_EQ(r.status, 1) << describeStatus(r.status);
    EXPECT_NE(r.err.find("arc"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.file("arc"))) << "a broken archive was left";
    EXPECT_TRUE(text(dir.file(kDictionary)) == dictionaryText()) << "the dictionary file was changed";
    expectNoTemporaries(dir.path());
  }
}

TEST(Faults, WriteFaultOnAnExtractedFileLeavesNoPartialFile) {
  ScratchDir src, out;
  writeFile(src.file("big.tar"), binaryData(300000, 5));
  writeFile(src.file("small.tar"), std::string("tiny"));
  ASSERT_EQ(run(tolvyCommand({"-1", "arc", "big.tar", "small.tar"}), src.path()).status, 0);
  writeFile(out.file(kDictionary), builtInDictionary());
  const RunResult r = runLimited(out.path(), 40, {src.file("arc")});
  EXPECT_EQ(r.status, 1) << describeStatus(r.status);
  EXPECT_NE(r.err.find("big.tar"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(out.file("big.tar")));
  expectNoTemporaries(out.path());
}

TEST(Faults, WriteFaultOnTheDictionaryKeepsThePreviousOne) {
  ScratchDir dir;
  writeFile(dir.file("one.tar"), std::string("1"));
  writeFile(dir.file(kDictionary), std::string("an older dictionary\n"));
  // The built-in dictionary is far larger than the limit; the archive is not.
  // A warning: only the text transform needs the file, and it falls back
  // to the copy inside the program; the run itself succeeds.
  const RunResult r = runLimited(dir.path(), 100, {"-0", "arc", "one.tar"});
  EXPECT_EQ(r.status, 0) << describeStatus(r.status);
  EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(kDictionary), std::string::npos) << r.err;
  EXPECT_TRUE(text(dir.file(kDictionary)) == "an older dictionary\n") << "the dictionary file was changed";
  expectNoTemporaries(dir.path());
  if (exists(dir.file("arc"))) {
    ScratchDir fresh;
    EXPECT_EQ(run(tolvyCommand({dir.file("arc")}), fresh.path()).status, 0);
    EXPECT_EQ(text(fresh.file("one.tar")), "1");
  }
}

TEST(Faults, OutOfMemoryLeavesNoArchive) {
  ScratchDir dir;
  writeFile(dir.file("a.txt"), proseText(2000, 6));
#ifdef TOLVY_TEST_ASAN
  // ASan's shadow memory does not fit under ulimit -v: let its allocator
  // fail the large tables instead.
  const std::string limit =
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:max_allocation_size_mb=200\" ";
#else
  const std::string limit = "ulimit -v 2000000; ";  // KiB: level 9 needs about 3 GB
#endif
  const RunResult r = run(limit + "timeout -k 5 300 " + tolvyCommand({"-9", "arc", "a.txt"}), dir.path());
  EXPECT_EQ(r.status, 1) << describeStatus(r.status) << r.err;
  EXPECT_NE(r.err.find("Out of memory"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir.file("arc"))) << "an archive was left";
  expectNoTemporaries(dir.path());
}

TEST(Faults, ArchiveNameThatCannotBeReadIsNotOverwritten) {
  // Mode 0200 (write only) for its unprivileged owner: the program must not
  // take the name for a new archive and truncate it.
  std::string asUser;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv to drop privileges";
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  writeFile(dir.file("in.txt"), proseText(3000, 7));
  writeFile(dir.file("arc"), std::string("precious bytes, not an archive\n"));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.file("arc").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(dir.file("arc").c_str(), 0200), 0);
  ASSERT_EQ(chmod(dir.file("in.txt").c_str(), 0644), 0);
  // A copy of the program that the other user can reach: the build tree may
  // lie in a directory only its owner can enter.
  ScratchDir bin;
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  writeFile(bin.file("tolvy"), readFile(tolvy_test::tolvyBinary()));
  ASSERT_EQ(chmod(bin.file("tolvy").c_str(), 0755), 0);
  const RunResult r =
      run(asUser + "timeout -k 5 300 " + shellQuote(bin.file("tolvy")) + " -1 arc in.txt", dir.path());
  EXPECT_EQ(r.status, 1) << describeStatus(r.status) << r.out << r.err;
  EXPECT_NE(r.err.find("arc"), std::string::npos) << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.file("arc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0200u);
  ASSERT_EQ(chmod(dir.file("arc").c_str(), 0600), 0);
  EXPECT_EQ(text(dir.file("arc")), "precious bytes, not an archive\n");
  expectNoTemporaries(dir.path());
}

TEST(Faults, TenRunsAtOnceInOneDirectory) {
  // Five runs create archives and five extract archives into their own
  // subdirectories, all in one current directory, so all ten replace the
  // one dictionary file there at the same time.
  ScratchDir dir, check;
  const int kRuns = 5;
  std::string script;
  for (int i = 0; i < kRuns; ++i) {
    const std::string n = std::to_string(i);
    writeFile(dir.file("t" + n + ".txt"), proseText(20000, 10 + i));
    writeFile(dir.file("b" + n + ".bin"), binaryData(8000, 20 + i));
    ASSERT_EQ(run("mkdir o" + n + " && cp t" + n + ".txt o" + n + "/t.txt && cp b" + n + ".bin o" + n + "/b.bin",
                  dir.path())
                  .status,
              0);
    ASSERT_EQ(run(tolvyCommand({"-2", "x" + n + ".tlv", "o" + n + "/t.txt", "o" + n + "/b.bin"}), dir.path()).status,
              0);
    ASSERT_EQ(run("rm o" + n + "/t.txt o" + n + "/b.bin", dir.path()).status, 0);
    script += "(timeout -k 5 300 " + tolvyCommand({"-2", "c" + n + ".tlv", "t" + n + ".txt", "b" + n + ".bin"}) +
              " >c" + n + ".out 2>&1; echo $? >c" + n + ".rc) & ";
    script += "(timeout -k 5 300 " + tolvyCommand({"x" + n + ".tlv"}) + " >x" + n + ".out 2>&1; echo $? >x" + n +
              ".rc) & ";
  }
  writeFile(dir.file(kDictionary), std::string("an older dictionary\n"));
  ASSERT_EQ(run(script + "wait", dir.path()).status, 0);
  for (int i = 0; i < kRuns; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& job : {"c" + n, "x" + n})
      EXPECT_EQ(text(dir.file(job + ".rc")), "0\n") << job << ":\n" << text(dir.file(job + ".out"));
    EXPECT_TRUE(readFile(dir.file("o" + n + "/t.txt")) == readFile(dir.file("t" + n + ".txt"))) << n;
    EXPECT_TRUE(readFile(dir.file("o" + n + "/b.bin")) == readFile(dir.file("b" + n + ".bin"))) << n;
    const RunResult x = run(tolvyCommand({dir.file("c" + n + ".tlv")}), check.path());
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_TRUE(readFile(check.file("t" + n + ".txt")) == readFile(dir.file("t" + n + ".txt"))) << n;
    EXPECT_TRUE(readFile(check.file("b" + n + ".bin")) == readFile(dir.file("b" + n + ".bin"))) << n;
  }
  EXPECT_TRUE(text(dir.file(kDictionary)) == dictionaryText()) << "the dictionary file was changed";
  expectNoTemporaries(dir.path());
}

// Starts the program in dir with args, output discarded, with the
// signals that end it at their defaults whatever this process inherited
// (a shell's background job ignores SIGINT).
pid_t spawn(const std::string& dir, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    std::vector<char*> argv;
    const std::string binary = tolvyBinary();
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

TEST(Faults, KilledExtractionLeavesNoPartialFileUnderTheStoredName) {
  ScratchDir src, out;
  const size_t size = smallInputs() ? (256u << 10) : (2u << 20);
  writeFile(src.file("big.bin"), proseText(size / 2, 30) + binaryData(size - size / 2, 31));
  ASSERT_EQ(run(tolvyCommand({"-1", "arc", "big.bin"}), src.path()).status, 0);
  const pid_t pid = spawn(out.path(), {src.file("arc")});
  ASSERT_GT(pid, 0);
  // Kill it once some output has been written, under whatever name.
  bool started = false;
  // Looked for by name and size only, so that the kill follows at once.
  for (int i = 0; i < 60000 && !started; ++i) {
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(out.path(), error)) {
      const std::string name = e.path().filename().string();
      std::error_code sizeError;
      const bool output = name == "big.bin" || name.compare(0, 9, ".big.bin.") == 0;
      if (output && e.file_size(sizeError) > 0 && !sizeError) started = true;
    }
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  int raw = 0;
  waitpid(pid, &raw, 0);
  ASSERT_TRUE(started) << "no output appeared";
  ASSERT_TRUE(WIFSIGNALED(raw)) << "the extraction ended before it could be killed";
  // The kill may come after the file got its name (a slow machine sees its
  // output late): then it is whole. A partial file never has the name.
  const bool named = exists(out.file("big.bin"));
  if (named) {
    EXPECT_TRUE(readFile(out.file("big.bin")) == readFile(src.file("big.bin")))
        << "a partial file was left under the stored name";
  }
  for (const auto& e : snapshot(out.path()))
    EXPECT_TRUE(e.first == kDictionary || e.first.compare(0, 9, ".big.bin.") == 0 || e.first == "big.bin" ||
                e.first.compare(0, 27, ".temp_QEMT_dict1.dic.tolvy-") == 0)
        << "unexpected " << e.first;
  if (named) std::remove(out.file("big.bin").c_str());
  // The next run is not put off by a temporary left behind.
  const RunResult r = run(tolvyCommand({src.file("arc")}), out.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(out.file("big.bin")) == readFile(src.file("big.bin")));
}

// Waits (up to a minute) until a temporary of the program with at least
// `bytes` bytes stands in dir.
bool waitForTemporary(const std::string& dir, uintmax_t bytes) {
  for (int i = 0; i < 60000; ++i) {
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir, error)) {
      const std::string name = e.path().filename().string();
      std::error_code sizeError;
      if (name.find(".tolvy-") != std::string::npos && name.find("dict") == std::string::npos &&
          e.file_size(sizeError) >= bytes && !sizeError)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(Faults, SignalledRunsLeaveNoTemporary) {
  struct Row {
    int signal;
    bool create;
  };
  // Untransformed (.tar), so that the output file grows from the start.
  const size_t size = smallInputs() ? (256u << 10) : (1u << 20);
  ScratchDir src;
  writeFile(src.file("big.tar"), binaryData(size, 41));
  ASSERT_EQ(run(tolvyCommand({"-1", "arc", "big.tar"}), src.path()).status, 0);
  for (const Row& row : {Row{SIGTERM, true}, Row{SIGTERM, false}, Row{SIGINT, false}, Row{SIGHUP, true}}) {
    SCOPED_TRACE(std::string(strsignal(row.signal)) + (row.create ? " while creating" : " while extracting"));
    ScratchDir out;
    if (row.create) writeFile(out.file("big.tar"), readFile(src.file("big.tar")));
    const pid_t pid = spawn(
        out.path(), row.create ? std::vector<std::string>{"-1", "new.tlv", "big.tar"}
                               : std::vector<std::string>{src.file("arc")});
    ASSERT_GT(pid, 0);
    // The archive's temporary holds its list at once; an output file's
    // gets its bytes as they are decoded.
    const bool started = waitForTemporary(out.path(), row.create ? 1 : 4096);
    kill(pid, row.signal);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(started) << "no temporary appeared";
    if (!WIFSIGNALED(raw)) {
      // Done before the signal came (a slow machine sees its output late).
      EXPECT_EQ(WEXITSTATUS(raw), 0);
      continue;
    }
    EXPECT_EQ(WTERMSIG(raw), row.signal) << "not ended by the signal itself";
    expectNoTemporaries(out.path());
    EXPECT_FALSE(exists(out.file(row.create ? "new.tlv" : "big.tar")));
  }
}

// Runs a creation in this process, in dir, with a hook called before each
// file is opened for coding; the FatalError's message, or "" when the run
// succeeded.
std::string createHere(const std::string& dir, const tolvy::CreateOptions& options, const std::string& archive) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) return "cannot change directory";
  std::string message;
  std::fflush(stdout);
  try {
    tolvy::createArchive(archive, options);
  } catch (const tolvy::FatalError& e) {
    message = e.what();
  }
  std::fflush(stdout);
  if (chdir(cwd) != 0) return "cannot change back";
  return message.empty() ? "" : message;
}

TEST(Faults, FileThatChangesWhileArchivedEndsTheRun) {
  // Each row changes one file between the listing and its coding, the way
  // another process writing it would; every path of the coding (the text
  // and x86 transforms, their fallback, untransformed) must notice.
  std::string exe = "MZ" + binaryData(120000, 50);
  for (size_t i = 64; i + 5 < exe.size(); i += 41) exe[i] = '\xe8';
  struct Row {
    const char* label;
    const char* name;
    std::string data;
    char level;
    long newSize;  // -1: 700 bytes appended
    bool checksums;
  };
  const Row rows[] = {
      {"text emptied", "t.txt", proseText(200000, 51), '1', 0, false},
      {"text cut", "t.txt", proseText(200000, 52), '0', 50000, false},
      {"text grown", "t.txt", proseText(100000, 53), '1', -1, false},
      {"x86 cut", "p.exe", exe, '1', 10000, false},
      {"x86 grown", "p.exe", exe, '0', -1, false},
      {"untransformed cut", "d.tar", binaryData(90000, 54), '1', 100, false},
      {"untransformed grown", "d.tar", binaryData(90000, 55), '2', -1, false},
      {"text cut, with checksums", "t.txt", proseText(200000, 56), '1', 3000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchDir dir;
    writeFile(dir.file("first.txt"), proseText(5000, 57));
    writeFile(dir.file(row.name), row.data);
    tolvy::CreateOptions options;
    options.levelChar = row.level;
    options.names = {"first.txt", row.name};
    options.checksums = row.checksums;
    const std::string target = row.name;
    const long newSize = row.newSize;
    options.beforeFile = [&](const std::string& name) {
      if (name != target) return;
      if (newSize >= 0)
        ASSERT_EQ(truncate(name.c_str(), newSize), 0);
      else
        ASSERT_EQ(run("head -c 700 first.txt >> " + shellQuote(name), dir.path()).status, 0);
    };
    const std::string message = createHere(dir.path(), options, "arc.tlv");
    EXPECT_NE(message.find(std::string(row.name) + ": changed while it was archived; no archive written"),
              std::string::npos)
        << message;
    EXPECT_FALSE(exists(dir.file("arc.tlv"))) << "an archive was written";
    expectNoTemporaries(dir.path());
  }
}

TEST(Faults, FileWhoseReadGivesFewerBytesThanItsSizeEndsTheRun) {
  // A sysfs file says 4096 bytes and reads as a few dozen: the same as a
  // file that shrank, through the real program.
  const char* kShrinking = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat st;
  if (stat(kShrinking, &st) != 0 || st.st_size != 4096) GTEST_SKIP() << kShrinking << " is not there as expected";
  ScratchDir dir;
  const RunResult r = runBounded(dir.path(), {"-1", "arc.tlv", kShrinking}, 120);
  EXPECT_EQ(r.status, 1) << describeStatus(r.status);
  EXPECT_NE(r.err.find("changed while it was archived; no archive written"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir.file("arc.tlv")));
  expectNoTemporaries(dir.path());
}

TEST(Faults, FifoUnderTheDictionaryNameIsLeftAlone) {
  // In the current directory (where the dictionary file is written) and in
  // the program's own (where the text transform looks for dictionaries):
  // never opened, so nothing waits for a writer.
  ScratchDir bin;
  writeFile(bin.file("tolvy"), readFile(tolvy_test::tolvyBinary()));
  ASSERT_EQ(chmod(bin.file("tolvy").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(bin.file(kDictionary).c_str(), 0644), 0);
  ScratchDir dir, out;
  for (const ScratchDir* d : {&dir, &out}) ASSERT_EQ(mkfifo(d->file(kDictionary).c_str(), 0644), 0);
  const std::string original = proseText(30000, 60);
  writeFile(dir.file("t.txt"), original);
  const std::string program = "timeout -k 5 120 " + shellQuote(bin.file("tolvy"));
  const RunResult c = run(program + " -2 arc.tlv t.txt", dir.path());
  EXPECT_EQ(c.status, 0) << describeStatus(c.status) << c.err;
  EXPECT_NE(c.err.find("not a regular file"), std::string::npos) << c.err;
  EXPECT_NE(c.out.find("(text)"), std::string::npos) << "the text transform was not used:\n" << c.out;
  const RunResult x = run(program + " " + shellQuote(dir.file("arc.tlv")), out.path());
  EXPECT_EQ(x.status, 0) << describeStatus(x.status) << x.err;
  EXPECT_EQ(text(out.file("t.txt")), original);
  for (const std::string& fifo : {bin.file(kDictionary), dir.file(kDictionary), out.file(kDictionary)}) {
    struct stat st;
    EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << fifo << " is no longer the FIFO";
  }
}

TEST(Faults, TenExtractionsOfOneArchiveIntoOneDirectory) {
  // The runs race for every name: one gets it, the others find the same
  // bytes there (before decoding or when their rename loses) and say so.
  ScratchDir src, out;
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt"));
    writeFile(src.file(names.back()), i % 2 ? binaryData(3000 + 500 * i, 70 + i) : proseText(4000 + 700 * i, 70 + i));
  }
  std::vector<std::string> args = {"-1", "arc.tlv"};
  args.insert(args.end(), names.begin(), names.end());
  ASSERT_EQ(run(tolvyCommand(args), src.path()).status, 0);
  std::string script;
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    script += "(timeout -k 5 300 " + tolvyCommand({src.file("arc.tlv")}) + " >x" + n + ".out 2>&1; echo $? >x" + n +
              ".rc) & ";
  }
  ASSERT_EQ(run(script + "wait", out.path()).status, 0);
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(text(out.file("x" + n + ".rc")), "0\n") << text(out.file("x" + n + ".out"));
  }
  for (const std::string& name : names) EXPECT_TRUE(readFile(out.file(name)) == readFile(src.file(name))) << name;
  expectNoTemporaries(out.path());
}

TEST(Faults, UnreadableDirectoryInATreeIsLeftOutAlone) {
  std::string asUser;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv to drop privileges";
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  ScratchDir dir, bin;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  writeFile(bin.file("tolvy"), readFile(tolvy_test::tolvyBinary()));
  ASSERT_EQ(chmod(bin.file("tolvy").c_str(), 0755), 0);
  ASSERT_EQ(run("mkdir -p dd/sub dd/z && echo a > dd/a && echo x > dd/sub/x && echo y > dd/z/y && chmod -R a+rX dd "
                "&& chmod 0 dd/sub",
                dir.path())
                .status,
            0);
  const RunResult r = run(asUser + "timeout -k 5 120 " + shellQuote(bin.file("tolvy")) + " -1 a.tlv dd", dir.path());
  EXPECT_EQ(r.status, 1) << describeStatus(r.status) << r.err;
  EXPECT_NE(r.err.find("dd/sub"), std::string::npos) << r.err;
  const RunResult list = run(tolvyCommand({"--list", "a.tlv"}), dir.path());
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("dd/a"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("dd/z/y"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("dd/sub"), std::string::npos) << list.out;
  run("chmod 755 dd/sub", dir.path());
}

TEST(Faults, StandardOutputThatCannotBeWrittenFailsTheRun) {
  ScratchDir dir;
  writeFile(dir.file("f.txt"), proseText(3000, 80));
  ASSERT_EQ(run(tolvyCommand({"-1", "a.tlv", "f.txt"}), dir.path()).status, 0);
  ASSERT_EQ(run("mkdir out", dir.path()).status, 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--list", "a.tlv"}, {"--test", "a.tlv"}, {"-1", "b.tlv", "f.txt"}, {"--directory=out", "a.tlv"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = run(tolvyCommand(args) + " >/dev/full", dir.path());
    EXPECT_EQ(r.status, 1) << describeStatus(r.status) << r.err;
    EXPECT_NE(r.err.find("tolvy: write error: No space left on device"), std::string::npos) << r.err;
  }
}

}  // namespace
