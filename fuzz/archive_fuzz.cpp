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

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path dir = [] {
    char pattern[] = "/tmp/tolvy-archive-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    // The runs print a line per file; nobody reads it here.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return fs::path(pattern);
  }();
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
  // Empty out/ but for the dictionary file, which every run would write
  // again.
  std::error_code ignored;
  fs::create_directory(out, ignored);
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().filename() != "temp_QEMT_dict1.dic") fs::remove_all(entry.path(), ignored);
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
  // Everything the run wrote is below out/: the scratch directory holds
  // the archive and out/ only.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path() != out && entry.path() != archive) std::abort();
  return 0;
}
