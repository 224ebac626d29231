// Round trips of files that begin with "MZ" through the tolvy program: real
// Windows executables (32- and 64-bit code, several block counts) and MZ
// files that are not programs. Every one must be taken as type 2, be
// extracted identical in a fresh directory and compare identical in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace tolvy_test;
using Bytes = std::vector<uint8_t>;

struct Sample {
  std::string name;  // name inside the scratch directory
  Bytes bytes;
};

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The line tolvy prints for a file (size, TAB, name, ": ", ...), or "".
std::string lineFor(const std::string& out, const Sample& s) {
  const std::string start = std::to_string(s.bytes.size()) + "\t" + s.name + ": ";
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, start.size(), start) == 0) return line;
  return "";
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void roundTrip(const std::vector<Sample>& samples, int level) {
  SCOPED_TRACE("level " + std::to_string(level));
  ScratchDir work;
  std::string names;
  for (const Sample& s : samples) {
    writeFile(work.file(s.name), s.bytes);
    names += " " + shellQuote(s.name);
  }

  RunResult c = run(shellQuote(tolvyBinary()) + " -" + std::to_string(level) + " arc" + names,
                    work.path());
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  for (const Sample& s : samples) {
    const std::string accepted = ": -> " + std::to_string(s.bytes.size() + 8) + " (x86) ";
    EXPECT_NE(lineFor(c.out, s).find(accepted), std::string::npos)
        << s.name << " not taken as x86:\n" << c.out;
  }

  ScratchDir fresh;
  writeFile(fresh.file("arc"), readFile(work.file("arc")));
  RunResult x = run(shellQuote(tolvyBinary()) + " arc", fresh.path());
  ASSERT_EQ(x.status, 0) << x.out << x.err;
  for (const Sample& s : samples) {
    EXPECT_TRUE(endsWith(lineFor(x.out, s), "extracted  ")) << s.name << ":\n" << x.out;
    EXPECT_TRUE(readFile(fresh.file(s.name)) == s.bytes) << s.name << " extracted differently";
  }

  RunResult v = run(shellQuote(tolvyBinary()) + " arc", work.path());
  ASSERT_EQ(v.status, 0) << v.out << v.err;
  for (const Sample& s : samples)
    EXPECT_TRUE(endsWith(lineFor(v.out, s), "identical  ")) << s.name << ":\n" << v.out;
}

// Windows DLLs and installer stubs from the nsis-common package: 7 KB to
// 150 KB (one to three 64 KiB blocks), x86 and x86-64 code.
const char* const kPackagedFiles[][2] = {
    {"/usr/share/nsis/Plugins/x86-unicode/Banner.dll", "Banner.dll"},
    {"/usr/share/nsis/Plugins/amd64-unicode/System.dll", "System64.dll"},
    {"/usr/share/nsis/Plugins/x86-unicode/Math.dll", "Math.dll"},
    {"/usr/share/nsis/Stubs/lzma-x86-unicode", "lzma-x86-unicode"},
    {"/usr/share/nsis/Plugins/x86-unicode/NSISdl.dll", "NSISdl.dll"},
};

// The packaged files, or none (with the reason in skip) when one is absent.
std::vector<Sample> packagedSamples(std::string& skip) {
  std::vector<Sample> samples;
  for (const auto& f : kPackagedFiles) {
    if (!exists(f[0])) {
      skip = std::string(f[0]) + " is absent (install the Debian package nsis-common)";
      return {};
    }
    samples.push_back({f[1], readFile(f[0])});
    const Bytes& b = samples.back().bytes;
    if (b.size() < 2 || b[0] != 'M' || b[1] != 'Z') {
      skip = std::string(f[0]) + " does not begin with MZ";
      return {};
    }
  }
  return samples;
}

TEST(PeRoundTrip, PackagedWindowsExecutables) {
  std::string skip;
  std::vector<Sample> samples = packagedSamples(skip);
  if (samples.empty()) GTEST_SKIP() << skip;
  roundTrip(samples, 0);
  // The models are slow enough that the default run codes only the first
  // three (up to one block boundary) at level 1 and the smallest at
  // level 5; the long run codes all of them at both.
  roundTrip({samples[0], samples[1], samples[2]}, 1);
  roundTrip({samples[0]}, 5);
}

TEST(PeRoundTripLong, PackagedWindowsExecutablesLevels1And5) {
  std::string skip;
  std::vector<Sample> samples = packagedSamples(skip);
  if (samples.empty()) GTEST_SKIP() << skip;
  for (int level : {1, 5}) roundTrip(samples, level);
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Files that only begin with "MZ": text, the two letters alone, a JPEG
// header behind them, and random bytes dense in call opcodes and 00/FF
// that reach over a block boundary.
TEST(PeRoundTrip, MzFilesThatAreNotPrograms) {
  std::vector<Sample> samples;
  samples.push_back({"mz.txt", bytesOf("MZ is the start of a program, but this is a note.\r\n")});
  samples.push_back({"mz-only", bytesOf("MZ")});
  Bytes jpeg = bytesOf("MZ");
  const uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46};
  jpeg.insert(jpeg.end(), jfif, jfif + sizeof jfif);
  for (int i = 0; i < 300; ++i) jpeg.push_back(i % 3 ? 0xE8 : 0x00);
  samples.push_back({"mz-jpeg.jpg", jpeg});
  std::mt19937 rng(7);
  Bytes noise = bytesOf("MZ");
  while (noise.size() < 70000) {
    const uint8_t pick[] = {0xE8, 0xE9, 0x00, 0xFF, static_cast<uint8_t>(rng())};
    noise.push_back(pick[rng() % 5]);
  }
  samples.push_back({"mz-noise.bin", noise});
  for (int level : {0, 1}) roundTrip(samples, level);
}

// At level 0 the coded stream holds the type byte and the encoded bytes as
// they are, so the archive shows the x86 layout directly: big-endian size
// and limit, then the data with the call at index 2 made absolute
// (0x10 + q = 7).
const char kStoredArchive[] =
    "tolvy -0\r\n8\tf\r\n\x1a"
    "\x02\x00\x00\x00\x08\x00\x00\x00\x08"
    "MZ\xe8\x17\x00\x00\x00\x90";

TEST(PeRoundTrip, StoredLayoutAtLevelZero) {
  ScratchDir work;
  writeFile(work.file("f"), std::string("MZ\xe8\x10\x00\x00\x00\x90", 8));
  RunResult c = run(shellQuote(tolvyBinary()) + " -0 arc f", work.path());
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_EQ(readFile(work.file("arc")),
            Bytes(kStoredArchive, kStoredArchive + sizeof kStoredArchive - 1));
}

// An archive whose x86 size field disagrees with its list line cannot hold
// the listed file: nothing is left behind under its name.
TEST(PeRoundTrip, StoredSizeUnlikeListIsNotExtracted) {
  ScratchDir work;
  std::string archive(kStoredArchive, sizeof kStoredArchive - 1);
  archive[archive.find('\x1a') + 4] = '\x04';  // size field 4, list line 8
  writeFile(work.file("arc"), archive);
  RunResult x = run(shellQuote(tolvyBinary()) + " arc", work.path());
  EXPECT_NE(x.status, 0);
  EXPECT_NE(x.out.find("f: not extracted"), std::string::npos) << x.out;
  EXPECT_FALSE(exists(work.file("f")));
}

}  // namespace
