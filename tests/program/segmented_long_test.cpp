// A segmented archive past the plain format's 2 GiB: a sparse file of
// 2.5 GiB (and a small file beside it) at level 0 in three segments, its
// parts each below 2 GiB, extracted whole. About 5 GiB of scratch disk;
// run by `make test-long` only.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "program_support.h"

namespace tolvy_test {
namespace {

TEST(SegmentedLong, MoreThanTwoGiBInOneArchive) {
  ScratchDir dir;
  const int64_t size = (int64_t(5) << 29) + 12345;  // 2.5 GiB and a bit
  {
    const int fd = ::open(dir.file("big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    // A few marks, so that the parts' places are checked.
    for (int64_t at : {int64_t(0), int64_t(1) << 30, (int64_t(1) << 31) + 7, size - 1})
      ASSERT_EQ(::pwrite(fd, "x", 1, at), 1);
    ::close(fd);
  }
  writeFile(dir.file("small.txt"), proseText(5000, 3));
  RunResult c = run(tolvyCommand({"--quiet", "--threads=3", "-0", "a.tlv", "big.bin", "small.txt"}), dir.path());
  ASSERT_EQ(c.status, 0) << c.err;
  RunResult list = run(tolvyCommand({"--list", "a.tlv"}), dir.path());
  EXPECT_NE(list.out.find(std::to_string(size) + "  big.bin"), std::string::npos) << list.out;
  ::unlink(dir.file("big.bin").c_str());
  ::mkdir(dir.file("out").c_str(), 0755);
  RunResult x = run(tolvyCommand({"--quiet", "../a.tlv"}), dir.file("out"));
  ASSERT_EQ(x.status, 0) << x.err;
  const int fd = ::open(dir.file("out/big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), size);
  for (int64_t at : {int64_t(0), int64_t(1) << 30, (int64_t(1) << 31) + 7, size - 1}) {
    char c1 = 0;
    ASSERT_EQ(::pread(fd, &c1, 1, at), 1);
    EXPECT_EQ(c1, 'x') << at;
  }
  char c2 = 1;
  ASSERT_EQ(::pread(fd, &c2, 1, (int64_t(1) << 31) + 6), 1);
  EXPECT_EQ(c2, 0);
  ::close(fd);
  EXPECT_EQ(readFile(dir.file("out/small.txt")), readFile(dir.file("small.txt")));
}

}  // namespace
}  // namespace tolvy_test
