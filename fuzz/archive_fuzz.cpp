// Fuzz target: the whole extraction and comparison path of an archive, in
// process, exactly as the program runs it.
//
// Input layout: byte 0 picks the level (0..3, to keep one input fast), the
// rest is the archive after its header line: list lines, 0x1A, coded
// stream. The list's sizes may be anything up to the format's limit:
// decoding stops where the coded data end, so a wild size costs nothing.
// The archive is extracted into an empty scratch directory, then (when
// that succeeded) read again so that every file is compared. Whatever the
// bytes, the run must end (exit 0 or 1) without a sanitizer report, and
// nothing may be written outside the scratch directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/archive.h"
#include "scratch_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path dir = fuzz_support::makeScratch("/tmp/tolvy-archive-fuzz-XXXXXX");
  return dir;
}

int runTolvy(const char* archive) {
  char program[] = "tolvy";
  std::string name = archive;
  char* argv[] = {program, name.data(), nullptr};
  return tolvy::runArchiver(2, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const fs::path& dir = scratch();
  const fs::path out = dir / "out";
  fuzz_support::emptyOut(out);
  const std::string archive = (dir / "a.tlv").string();
  {
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f) std::abort();
    std::fprintf(f, "tolvy -%c\r\n", '0' + data[0] % 4);
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  if (chdir(out.c_str()) != 0) std::abort();
  const int first = runTolvy(archive.c_str());
  if (first != 0 && first != 1) std::abort();
  if (first == 0 && runTolvy(archive.c_str()) != 0) std::abort();  // every file identical
  if (chdir(dir.c_str()) != 0) std::abort();
  fuzz_support::checkNothingOutside(dir, out, archive);
  return 0;
}
