// What the fuzz targets that read a whole archive in process share: a
// scratch directory with the archive and an out/ directory to extract
// into, and the check that a run wrote nothing outside out/.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_support {

namespace fs = std::filesystem;

// A new directory from the mkdtemp pattern (made once a process by the
// caller's static). The runs print a line per file; nobody reads it here.
inline fs::path makeScratch(std::string pattern) {
  if (!mkdtemp(&pattern[0])) std::abort();
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return fs::path(pattern);
}

// Makes out/ empty but for the dictionary file, which every run would
// write again.
inline void emptyOut(const fs::path& out) {
  std::error_code ignored;
  fs::create_directory(out, ignored);
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().filename() != "temp_QEMT_dict1.dic") fs::remove_all(entry.path(), ignored);
}

// Everything the runs wrote is below out/: dir holds the archive and out/
// only.
inline void checkNothingOutside(const fs::path& dir, const fs::path& out, const std::string& archive) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path() != out && entry.path() != archive) std::abort();
}

}  // namespace fuzz_support
