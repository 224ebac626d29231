// The whole run called several times in one process gives what as many
// separate processes give: no state of one run reaches the next.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "driver/archive.h"
#include "test_support.h"

namespace {

using namespace tolvy_test;

// Runs the program in this process, in directory dir.
int runHere(const std::string& dir, std::vector<std::string> args) {
  char cwd[4096];
  // A failed set-up gives -1, which no check here expects, so it can't pass for a result of the
  // program.
  if (!getcwd(cwd, sizeof cwd)) return -1;
  if (chdir(dir.c_str()) != 0) return -1;
  args.insert(args.begin(), "tolvy");
  // The pointers lead into the strings of args, so args must not change after this loop. The
  // closing null is not counted in argc.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const int status = tolvy::runArchiver(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  // The working directory belongs to the whole process, so a later call would start from the wrong
  // place without this.
  if (chdir(cwd) != 0) return -1;
  return status;
}

// Repeatable text for a given n and seed. Each step advances the generator; if its bits 16 and 17
// are both zero the word is "the ", otherwise the bits from 20 up pick one of the seven.
std::string text(size_t n, unsigned seed) {
  static const char* const kWords[] = {"the ", "archive ", "of ", "Words ", "and\n", "models, ", "bit "};
  std::string s;
  while (s.size() < n) s += kWords[(seed = seed * 1103515245u + 12345u) >> 16 & 3 ? (seed >> 20) % 7 : 0];
  // The last word can overshoot n by up to 7 bytes.
  return s.substr(0, n);
}

TEST(InProcessRun, RunsInOneProcessMatchSeparateProcesses) {
  ScratchDir src;
  writeFile(src.file("a.txt"), text(20000, 1));
  writeFile(src.file("b.txt"), text(9000, 2));
  std::string binary;
  // Takes the top byte because the low bits of such a generator repeat after short periods.
  for (unsigned i = 0, x = 3; i < 7000; ++i) binary += static_cast<char>((x = x * 69069u + 1) >> 24);
  writeFile(src.file("c.bin"), binary);
  // A damaged archive first, so that the runs after it start from a run
  // that failed midway.
  const std::vector<std::vector<std::string>> creations = {
      {"-2", "one.tlv", "a.txt", "c.bin"}, {"-5", "two.tlv", "b.txt", "a.txt"}, {"-1", "three.tlv", "c.bin"}};
  for (const auto& args : creations) {
    std::string cmd = shellQuote(tolvyBinary());
    for (const std::string& a : args) cmd += " " + shellQuote(a);
    ASSERT_EQ(run(cmd, src.path()).status, 0);
  }
  std::vector<uint8_t> damaged = readFile(src.file("one.tlv"));
  damaged.resize(damaged.size() - 200);
  writeFile(src.file("cut.tlv"), damaged);

  ScratchDir here;
  // A second directory keeps the archives made in this process from overwriting the references in
  // src.
  writeFile(here.file("a.txt"), readFile(src.file("a.txt")));
  writeFile(here.file("b.txt"), readFile(src.file("b.txt")));
  writeFile(here.file("c.bin"), readFile(src.file("c.bin")));
  ScratchDir out;
  EXPECT_EQ(runHere(out.path(), {src.file("cut.tlv")}), 1);
  for (const auto& args : creations) {
    EXPECT_EQ(runHere(here.path(), args), 0) << args[1];
    EXPECT_EQ(readFile(here.file(args[1])), readFile(src.file(args[1]))) << args[1] << " differs";
  }
  for (const char* archive : {"one.tlv", "two.tlv", "three.tlv"}) {
    ScratchDir x;
    EXPECT_EQ(runHere(x.path(), {src.file(archive)}), 0) << archive;
    // The files now exist from the call above.
    EXPECT_EQ(runHere(x.path(), {src.file(archive)}), 0) << archive << ": compare";
  }
  ScratchDir x;
  ASSERT_EQ(runHere(x.path(), {src.file("two.tlv")}), 0);
  EXPECT_EQ(readFile(x.file("b.txt")), readFile(src.file("b.txt")));
  EXPECT_EQ(readFile(x.file("a.txt")), readFile(src.file("a.txt")));
}

}  // namespace
