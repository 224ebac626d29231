// Extraction and comparison: reads an archive's header and list, then
// decodes every file of the list in order into a new file, against an
// existing file of its name, or into nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "driver/placement.h"
#include "driver/split_file.h"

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

// True when the name is selected by the options' members (noting which
// member selected it) and not excluded.
bool selectedMember(const ExtractOptions& options, const std::string& name, std::vector<bool>& memberFound);

// A member of a segment that is a part of a split file, at its offset in
// that file; by member name.
struct PartRef {
  SplitFile* file;
  int64_t offset;
  int64_t length;  // as the index gives it: the member's listed size must agree
};
using PartMap = std::map<std::string, PartRef>;

struct StreamResult {
  int status = 0;
  std::vector<bool> memberFound;  // by options.members
  int64_t runTotal = 0;           // bytes of the files reported
  bool decodedAll = false;        // no damage stopped the stream early
};

// Decodes one plain archive (header, list, stream) as extractArchive does,
// its messages going to `messages`, the data of --stdout to output (else
// null). Members found in parts are parts of split files: they are
// selected with their file, written or compared at their offset, and not
// reported on a line of their own. The members not found are not
// reported, nor the closing statistics.
StreamResult extractStream(FILE* archive, const std::string& archiveName, const ExtractOptions& options,
                           const Placement& placement, Messages& messages, FILE* output, const PartMap* parts);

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

// One member's line of a listing (or JSON object), under name and size
// (a split file's, for its parts).
void printListEntry(const ListEntry& e, const std::string& name, int64_t size, const ListOptions& options);

}  // namespace tolvy
