// Fuzz target: reading a segmented archive, in process, as the program
// runs it: the container's index and frames, each segment's hash, the
// parts of split files, and the segments' own archives, decoded on two
// threads.
//
// Input layout: the container after its first line ("tolvy segmented
// archive 1\r\n", which the target writes). The archive is extracted into
// an empty scratch directory, then (when that succeeded) read again so
// that every file is compared, then listed and tested. Whatever the bytes,
// every run must end (exit 0 or 1) without a sanitizer report, and nothing
// may be written outside the scratch directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/archive.h"
#include "scratch_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path dir = fuzz_support::makeScratch("/tmp/tolvy-segmented-fuzz-XXXXXX");
  return dir;
}

int runTolvy(std::vector<std::string> args) {
  args.insert(args.begin(), "tolvy");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return tolvy::runArchiver(static_cast<int>(args.size()), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const fs::path& dir = scratch();
  const fs::path out = dir / "out";
  fuzz_support::emptyOut(out);
  const std::string archive = (dir / "a.tlv").string();
  {
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f) std::abort();
    std::fputs("tolvy segmented archive 1\r\n", f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (chdir(out.c_str()) != 0) std::abort();
  const int first = runTolvy({"--threads=2", archive});
  if (first != 0 && first != 1) std::abort();
  if (first == 0 && runTolvy({archive}) != 0) std::abort();  // every file identical
  const int listed = runTolvy({"--list", archive});
  const int tested = runTolvy({"--test", "--threads=2", archive});
  if ((listed != 0 && listed != 1) || (tested != 0 && tested != 1)) std::abort();
  if (first == 0 && tested != 0) std::abort();  // what extracts whole tests sound
  if (chdir(dir.c_str()) != 0) std::abort();
  fuzz_support::checkNothingOutside(dir, out, archive);
  return 0;
}
