// Creation: writes a new archive from a list of names, into a temporary
// file beside the archive name that is renamed into place only when the
// whole run succeeded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tolvy {

struct CreateOptions {
  char levelChar = '4';
  // The names to archive; empty: read them from standard input.
  std::vector<std::string> names;
  bool quiet = false;     // no prompt for the names
  bool checksums = false;   // xxh3 field in each list line
  bool attributes = false;  // mode and mtime fields in each list line
  // --adaptive: each file's transform is the detected one or none, by
  // which is estimated to code smaller (compressFile, TransformChoice).
  bool adaptive = false;
  int64_t startTime = 0;  // milliseconds, for the closing statistics
};

// Returns the exit status (1 when a named file was left out of the list).
// Errors that end the run early throw FatalError; no archive is left then.
// With checksums, a file whose bytes as coded differ from the bytes hashed
// for its list line changed while it was archived: that ends the run so
// (exit status 1, no archive), since its stored checksum would not match.
int createArchive(const std::string& archiveName, const CreateOptions& options);

}  // namespace tolvy
