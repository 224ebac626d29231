// Creation. The archive is written to a temporary file beside its name:
// header, list, 0x1A, then the coded stream. The list is read back from it
// as extraction will read it, and the files are coded in that order. Only
// a run that got to the end renames the temporary file to the archive's
// name; any error that ends the run removes it.
#include "driver/archive_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "driver/archive_common.h"
#include "driver/coder.h"
#include "driver/stream_coder.h"
#include "driver/content_hash.h"
#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_handle.h"
#include "driver/file_list.h"
#include "driver/file_operations.h"
#include "driver/name_expansion.h"
#include "driver/output_files.h"
#include "driver/progress.h"
#include "driver/range_file.h"
#include "driver/segmented_writer.h"
#include "driver/transforms/transform_factory.h"

namespace tolvy {

namespace {

// The names on standard input, one a line, up to an empty line, a Ctrl-Z
// or the end; noInput is set when the input held no byte at all.
std::vector<std::string> readNamesFromInput(bool quiet, bool& leftOut, bool& noInput) {
  if (!quiet) {
    std::printf("Enter names of files to compress, followed by blank line\n");
    std::fflush(stdout);
  }
  std::vector<std::string> names;
  const int first = getc_unlocked(stdin);
  if (first == EOF) {
    noInput = true;
    return names;
  }
  std::ungetc(first, stdin);
  LineReader reader;
  for (;;) {
    bool cut = false;
    const char* line = reader.read(stdin, &cut);
    if (!line || !*line) break;
    if (cut) {
      // The rest of an over-long line is not a name of its own.
      std::string head = line;
      while (cut && reader.read(stdin, &cut)) {
      }
      std::fprintf(stderr, "%.40s...: name longer than 511 bytes, left out\n", displayName(head).c_str());
      leftOut = true;
      continue;
    }
    names.emplace_back(line);
  }
  return names;
}

void checkArchive(FILE* archive, const std::string& archiveName) {
  if (std::ferror(archive)) throwSystemError(displayName(archiveName));
}

}  // namespace

namespace {

// Standard input, named "-" among the files: spooled into a temporary file
// (it is read more than once), which the run removes when it ends.
class SpooledInput {
 public:
  // The path to read it at; copies standard input on the first call.
  const std::string& path() {
    if (!path_.empty()) return path_;
    const std::string dir = temporaryDirectory();
    directory_ = FileDescriptor(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory_ || !file_.open(directory_.get(), "stdin")) throwSystemError(displayName(dir));
    unsigned char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
      if (std::fwrite(buffer, 1, n, file_.file()) != n) throwSystemError(displayName(dir));
    if (std::ferror(stdin)) throwSystemError("standard input");
    if (std::fflush(file_.file()) != 0) throwSystemError(displayName(dir));
    path_ = dir + "/" + file_.temporaryName();
    return path_;
  }

 private:
  FileDescriptor directory_;
  PendingFile file_;  // never committed: removed with the run
  std::string path_;
};

// Copies the finished archive to out (standard output).
void copyArchive(FILE* archive, FILE* out, const std::string& archiveName) {
  std::rewind(archive);
  copyToEnd(archive, out);
  checkArchive(archive, archiveName);
  if (std::fflush(out) != 0 || std::ferror(out)) throwSystemError("standard output");
}

}  // namespace

int writePlainArchive(FILE* archive, const std::string& archiveName, const std::vector<ArchiveMember>& members,
                      const CreateOptions& options, StreamCoder& stream, Messages& messages, int64_t& runTotal) {
  std::fprintf(archive, "tolvy -%c\r\n", options.levelChar);
  ListWriter writer{archive};
  writer.checksums = options.checksums;
  writer.attributes = options.attributes;
  std::vector<const ArchiveMember*> listed;  // the member of each line written, in order
  for (const ArchiveMember& m : members) {
    if (writeListLine(writer, m.path, m.stored, m.offset, m.length)) {
      listed.push_back(&m);
    } else if (m.length >= 0) {
      // A part left out would leave its file with a hole.
      throw FatalError("tolvy: " + displayName(m.path) + ": changed while it was archived; no archive written");
    }
  }
  const int status = writer.leftOut ? 1 : 0;
  putc_unlocked(0x1A, archive);
  if (std::fflush(archive) != 0) throwSystemError(displayName(archiveName));
  checkArchive(archive, archiveName);

  // Read the list back as extraction will read it.
  std::rewind(archive);
  const int level = readHeader(archive, archiveName);
  const std::vector<ListEntry> entries = readList(archive, archiveName);
  std::fseek(archive, 0, SEEK_END);
  if (entries.size() != listed.size())
    throw FatalError("tolvy: " + displayName(archiveName) + ": the list read back differs from the list written");

  int64_t streamBytes = 0;
  for (const ListEntry& e : entries) streamBytes += e.size;
  stream.start(level, ArithmeticCoder::kCompress, archive, streamBytes);
  ArithmeticCoder* const coder = &stream.coder();
  long dataPosition = std::ftell(archive);
  ContentHash hash;
  startProgress(static_cast<int>(entries.size()), streamBytes);
  int64_t done = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ListEntry& entry = entries[i];
    const ArchiveMember& member = *listed[i];
    const std::string& path = member.path;
    startProgressFile(static_cast<int>(i), done);
    done += entry.size;
    runTotal += entry.size;
    messages.out("%ld\t%s: ", static_cast<long>(entry.size), displayName(entry.name).c_str());
    if (options.beforeFile) options.beforeFile(path);
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) throwSystemError(displayName(path));
    // A part is read as a file of its own: its range of the file.
    FileHandle range(member.length >= 0 ? openRangeReader(::fileno(file.get()), member.offset, member.length)
                                        : nullptr);
    if (member.length >= 0 && !range) throwSystemError(displayName(path));
    FILE* const input = member.length >= 0 ? range.get() : file.get();
    hash.reset();
    int type = kIdentityType;
    if (options.forceType) {
      type = options.forceType(path);
      if (type == kTextType) detectTextOf(stream.text(), path);
    } else {
      type = options.adaptive ? detectCandidateType(stream.text(), path) : detectType(stream.text(), path);
    }
    compressFile(type, stream, input, entry.size, messages,
                 options.adaptive && !options.forceType ? TransformChoice::kAdaptive : TransformChoice::kDetected,
                 entry.fields.hasChecksum ? &hash : nullptr);
    // The bytes coded must be the bytes listed: a file that shrank would
    // come out padded, one that grew cut, and neither would say so. A
    // part's file must also keep the size it was cut by.
    int error = readAsListed(input, entry.size);
    struct stat st;
    if (!error && member.length >= 0 && (::fstat(::fileno(file.get()), &st) != 0 || st.st_size != member.fileSize))
      error = -1;
    if (error)
      throw FatalError("tolvy: " + displayName(member.length >= 0 ? path : entry.name) + ": " +
                       (error > 0 ? std::string("read error: ") + std::strerror(error) + "; "
                                  : std::string("changed while it was archived; ")) +
                       "no archive written");
    if (entry.fields.hasChecksum && hash.digest() != entry.fields.checksum)
      throw FatalError("tolvy: " + displayName(entry.name) + ": changed while it was archived; no archive written");
    if (options.afterFile) options.afterFile(path);
    checkArchive(archive, archiveName);
    messages.out(" -> %4ld   \n", std::ftell(archive) - dataPosition);
    dataPosition = std::ftell(archive);
  }
  coder->flush();
  if (std::fflush(archive) != 0) throwSystemError(displayName(archiveName));
  checkArchive(archive, archiveName);
  return status;
}

int createArchive(const std::string& archiveName, const CreateOptions& options) {
  // An archive for standard output is made in the temporary directory and
  // copied out once it is whole.
  const bool toStream = options.output != nullptr;
  const std::string place = toStream ? temporaryDirectory() : directoryOf(archiveName);
  const std::string leaf = toStream ? "archive" : baseNameOf(archiveName);
  if (leaf.empty()) throwSystemError(displayName(archiveName), EISDIR);
  FileDescriptor directory(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) throwSystemError(displayName(toStream ? place : archiveName));
  bool leftOut = false;
  std::vector<std::string> names = options.names;
  if (names.empty()) {
    // No input at all, not even the empty line that ends a list of names:
    // a typo in an archive's name (tolvy tre.tlv < /dev/null) is more
    // likely than a wish for an empty archive.
    bool noInput = false;
    names = readNamesFromInput(options.quiet, leftOut, noInput);
    if (noInput)
      throw FatalError("tolvy: " + displayName(archiveName) +
                       ": no file names (none given, and standard input ended before any); no archive written");
  }
  // "-" stands for standard input, stored under its own name.
  SpooledInput spooled;
  // The names are expanded before the archive's temporary file exists, so
  // that a directory holding it does not list it.
  ExpansionPlace from;
  from.directory = options.directory;
  from.excludes = options.excludes;
  std::vector<SourceFile> files;
  for (const std::string& n : names) {
    if (n == "-") {
      files.push_back({spooled.path(), options.stdinName});
      continue;
    }
    const std::vector<SourceFile> expanded = expandNames({n}, from, leftOut);
    files.insert(files.end(), expanded.begin(), expanded.end());
  }
  // The list order is decided on the paths; each keeps its stored name.
  std::vector<std::string> paths;
  std::map<std::string, std::string> storedOf;
  for (const SourceFile& f : files) {
    paths.push_back(f.path);
    storedOf.emplace(f.path, f.stored);
  }
  // The stream's whole state, from the detection that orders the files to
  // the coder.
  StreamCoder stream;
  std::vector<int> types;
  const std::vector<std::string> ordered =
      options.orderNames ? options.orderNames(paths) : orderFiles(stream.text(), paths, &types);
  std::vector<ArchiveMember> members;
  for (size_t i = 0; i < ordered.size(); ++i) {
    ArchiveMember m;
    m.path = ordered[i];
    m.stored = storedOf[ordered[i]];
    if (i < types.size()) m.type = types[i];
    members.push_back(m);
  }
  PendingFile pending;
  if (!pending.open(directory.get(), leaf)) throwSystemError(displayName(archiveName));
  FILE* archive = pending.file();
  Messages messages;
  int64_t runTotal = 0;
  const int status =
      (options.threads != 1 ? writeSegmentedArchive(archive, archiveName, options, members, leftOut, runTotal)
                            : writePlainArchive(archive, archiveName, members, options, stream, messages, runTotal)) |
      (leftOut ? 1 : 0);
  std::fseek(archive, 0, SEEK_END);
  printStatistics(true, std::ftell(archive), static_cast<long>(runTotal), options.startTime);
  if (toStream) {
    copyArchive(archive, options.output, archiveName);
    return status;  // the temporary file goes with `pending`
  }
  if (!pending.commit()) throwSystemError(displayName(archiveName));
  return status;
}

}  // namespace tolvy
