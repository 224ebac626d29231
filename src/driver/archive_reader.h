// Extraction and comparison: reads an archive's header and list, then
// decodes every file of the list in order into a new file, against an
// existing file of its name, or into nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvy {

struct ExtractOptions {
  // Print "No more files to extract" after the last file (names were
  // given after the archive name).
  bool namesGiven = false;
  // Decode every file and write nothing; each file is reported "ok" or
  // with the problem found.
  bool test = false;
  // Where files are extracted and compared ("" for the current directory).
  std::string directory;
  int64_t startTime = 0;  // milliseconds, for the closing statistics
};

// Returns the exit status (0 when every file was extracted or found
// identical). Errors that end the run early throw FatalError.
int extractArchive(FILE* archive, const std::string& archiveName, const ExtractOptions& options);

// Prints the archive's level, each file's size and name, and the totals,
// from the list alone (nothing is decoded). Returns the exit status.
int listArchive(FILE* archive, const std::string& archiveName);

}  // namespace tolvy
