// Two streams coded at once on two threads in one process: each archive is
// byte for byte the one a separate process writes, and each extracts back
// to its file. Every stream owns its whole state (StreamCoder), so the
// threads share nothing; ThreadSanitizer checks that (make test-tsan).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "driver/archive_reader.h"
#include "driver/archive_writer.h"
#include "driver/fatal_error.h"
#include "test_support.h"

namespace tolvy {
namespace {

struct Stream {
  const char* file;  // in the corpus
  int level;
};

// Creates name (absolute) from the one file in directory at the level, as
// the program does; the FatalError's message, or "".
std::string create(const std::string& directory, const std::string& leaf, const std::string& name, int level) {
  CreateOptions options;
  options.levelChar = static_cast<char>('0' + level);
  options.names = {leaf};
  options.directory = directory;
  try {
    createArchive(name, options);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

std::string extract(const std::string& archive, const std::string& directory) {
  ExtractOptions options;
  options.directory = directory;
  FILE* f = std::fopen(archive.c_str(), "rb");
  if (!f) return "cannot open " + archive;
  std::string message;
  try {
    if (extractArchive(f, archive, options) != 0) message = "extraction failed";
  } catch (const FatalError& e) {
    message = e.what();
  }
  std::fclose(f);
  return message;
}

TEST(TwoStreams, CodedAtOnceOnTwoThreadsAsInSeparateProcesses) {
  const std::string corpus = tolvy_test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  // A text file through the text transform at level 5 and a program at
  // level 2: different models, tables and transforms at once.
  const Stream streams[2] = {{"calgary/paper1", 5}, {"calgary/progc", 2}};
  tolvy_test::ScratchDir dir;
  std::vector<std::string> leaves, inputs;
  std::vector<std::vector<uint8_t>> expected;
  for (int i = 0; i < 2; ++i) {
    const std::string in = dir.file("in" + std::to_string(i));
    ASSERT_EQ(std::system(("mkdir -p '" + in + "' '" + dir.file("out" + std::to_string(i)) + "'").c_str()), 0);
    const std::string path = std::string(streams[i].file);
    leaves.push_back(path.substr(path.rfind('/') + 1));
    inputs.push_back(in);
    tolvy_test::writeFile(in + "/" + leaves[i], tolvy_test::readFile(corpus + "/" + path));
    // The archive of a separate process.
    const std::string command = "cd '" + in + "' && '" TOLVY_BINARY "' -" + std::to_string(streams[i].level) +
                                " ../process" + std::to_string(i) + ".tlv " + leaves[i] + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    expected.push_back(tolvy_test::readFile(dir.file("process" + std::to_string(i) + ".tlv")));
  }

  std::string created[2];
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        created[i] = create(inputs[i], leaves[i], dir.file("thread" + std::to_string(i) + ".tlv"), streams[i].level);
      });
    for (std::thread& t : threads) t.join();
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(streams[i].file);
    EXPECT_EQ(created[i], "");
    EXPECT_EQ(tolvy_test::readFile(dir.file("thread" + std::to_string(i) + ".tlv")), expected[i]);
  }

  std::string extracted[2];
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        extracted[i] = extract(dir.file("thread" + std::to_string(i) + ".tlv"), dir.file("out" + std::to_string(i)));
      });
    for (std::thread& t : threads) t.join();
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(streams[i].file);
    EXPECT_EQ(extracted[i], "");
    EXPECT_EQ(tolvy_test::readFile(dir.file("out" + std::to_string(i)) + "/" + leaves[i]),
              tolvy_test::readFile(inputs[i] + "/" + leaves[i]));
  }
}

}  // namespace
}  // namespace tolvy
