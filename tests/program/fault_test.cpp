// Faults around the program, through the real binary: writes that fail
// (a file size limit: tolvy ignores SIGXFSZ, so the write returns EFBIG),
// memory that runs out, an archive name that cannot be read, runs at the
// same time in one directory, and a run killed in the middle. None may
// leave a broken archive, a partial file under a stored name, a temporary,
// or a changed dictionary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "program_support.h"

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

// Starts the program in dir with args, output discarded.
pid_t spawn(const std::string& dir, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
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

}  // namespace
