// FileHandle: a FILE* that is closed when it goes out of scope.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace tolvy {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// The directory for temporary files: $TMPDIR when it is set, else /tmp.
std::string temporaryDirectory();

// A temporary file in temporaryDirectory(), open for reading and writing
// and already removed from it (gone when closed), or a FatalError naming
// what it was for.
FileHandle makeTemporaryFile(const char* purpose);

// Copies `from`, from its position to its end, to `to`. False on a read or
// a write error (errno set; ferror tells which stream).
bool copyToEnd(FILE* from, FILE* to);

}  // namespace tolvy
