// FileHandle: a FILE* that is closed when it goes out of scope.
#pragma once
#include <cstdio>
#include <memory>

namespace tolvy {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// A temporary file (std::tmpfile) or a FatalError naming what it was for.
FileHandle makeTemporaryFile(const char* purpose);

}  // namespace tolvy
