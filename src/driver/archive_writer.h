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
  // --adaptive: each file's transform is the one its content asks for
  // (detectCandidateType), or none where that is estimated not to pay or
  // does not decode back (compressFile, TransformChoice).
  bool adaptive = false;
  int64_t startTime = 0;  // milliseconds, for the closing statistics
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
  // For measuring (not reachable from the command line): when set, each
  // file's transform type is what it returns for the name, coded as
  // without --adaptive (verified, else 0); and the list order is what
  // orderNames returns for the expanded names.
  std::function<int(const std::string&)> forceType;
  std::function<std::vector<std::string>(const std::vector<std::string>&)> orderNames;
  // --threads: 1 writes the plain format; more, a segmented archive of
  // about that many segments, coded at once (segmented_writer.h).
  int threads = 1;
  int64_t memoryLimit = -1;  // --memory: bytes all streams may take at once; -1 for none
};

// One member of an archive: a file (read at path, stored under `stored`),
// or, when length >= 0, a part of it: its bytes [offset, offset + length),
// stored under the part's own name, of a file of fileSize bytes.
struct ArchiveMember {
  std::string path;
  std::string stored;
  int64_t offset = 0;
  int64_t length = -1;
  int64_t fileSize = -1;
  std::string partOf;  // a part: its file's stored name
  int type = -1;       // the transform its detection chose (-1: not known)
};

// Returns the exit status (1 when a named file was left out of the list).
// Errors that end the run early throw FatalError; no archive is left then.
// A file whose bytes as coded are not the bytes listed (fewer, more, or a
// read error) changed while it was archived: that ends the run (exit
// status 1, no archive). With checksums, so does a file whose bytes as
// coded differ from the bytes hashed for its list line.
int createArchive(const std::string& archiveName, const CreateOptions& options);

class Messages;
class StreamCoder;

// Writes a plain archive of the members, listed and coded in this order,
// into archive (a new, empty file) with stream (not started), the
// per-file lines going to messages; adds the bytes coded to runTotal.
// Returns the exit status (1 when a file was left out of the list). A
// part that cannot be listed ends the run (its file would have a hole).
int writePlainArchive(FILE* archive, const std::string& archiveName, const std::vector<ArchiveMember>& members,
                      const CreateOptions& options, StreamCoder& stream, Messages& messages, int64_t& runTotal);

}  // namespace tolvy
