// Extraction and comparison: reads an archive's header and list, then
// decodes every file of the list in order into a new file, against an
// existing file of its name, or into nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
  bool progress = false;  // the progress display (driver/progress.h) is on
  // Member names (or, with wildcards, patterns) that select what is
  // extracted, compared or tested; empty: every file. The others are
  // decoded and dropped. A member that selects nothing is reported.
  std::vector<std::string> members;
  bool wildcards = false;
  std::vector<std::string> excludes;  // --exclude patterns
  bool force = false;         // replace existing files instead of comparing
  bool skipExisting = false;  // leave existing files alone, uncompared
  // --stdout: the selected files are written there, in list order, and no
  // file is written.
  FILE* output = nullptr;
};

// Returns the exit status (0 when every file was extracted or found
// identical). Errors that end the run early throw FatalError.
int extractArchive(FILE* archive, const std::string& archiveName, const ExtractOptions& options);

struct ListOptions {
  // Each member's mode, modification time (local, ISO 8601) and checksum
  // in columns, "-" where the archive stores none.
  bool verbose = false;
  // One JSON object a line for each member: name, size and every stored
  // field; no heading and no totals.
  bool json = false;
  std::vector<std::string> members;  // as for extraction
  bool wildcards = false;
  std::vector<std::string> excludes;
};

// Prints the archive's level, each file's size and name, and the totals,
// from the list alone (nothing is decoded). Returns the exit status (1
// when a member given selects nothing).
int listArchive(FILE* archive, const std::string& archiveName, const ListOptions& options = ListOptions());

}  // namespace tolvy
