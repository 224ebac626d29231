// Creation: writes a new archive from a list of names, into a temporary
// file beside the archive name that is renamed into place only when the
// whole run succeeded.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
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
  bool progress = false;  // the progress display (driver/progress.h) is on
  // Where relative names are read ("" for the current directory); they are
  // stored as given, as if the run had been there.
  std::string directory;
  std::vector<std::string> excludes;  // --exclude patterns
  std::string stdinName = "stdin";    // the stored name of "-"
  // When set, the archive is written there (standard output) once it is
  // whole, instead of under archiveName.
  FILE* output = nullptr;
  // Called with each file's name before it is opened for coding and after
  // it was coded; for tests that change a file at a known moment (not
  // reachable from the command line).
  std::function<void(const std::string&)> beforeFile;
  std::function<void(const std::string&)> afterFile;
};

// Returns the exit status (1 when a named file was left out of the list).
// Errors that end the run early throw FatalError; no archive is left then.
// A file whose bytes as coded are not the bytes listed (fewer, more, or a
// read error) changed while it was archived: that ends the run (exit
// status 1, no archive). With checksums, so does a file whose bytes as
// coded differ from the bytes hashed for its list line.
int createArchive(const std::string& archiveName, const CreateOptions& options);

}  // namespace tolvy
