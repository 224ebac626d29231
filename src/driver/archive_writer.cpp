// Creation. The archive is written to a temporary file beside its name:
// header, list, 0x1A, then the coded stream. The list is read back from it
// as extraction will read it, and the files are coded in that order. Only
// a run that got to the end renames the temporary file to the archive's
// name; any error that ends the run removes it.
#include "driver/archive_writer.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "driver/archive_common.h"
#include "driver/coder.h"
#include "driver/content_hash.h"
#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_handle.h"
#include "driver/file_list.h"
#include "driver/file_operations.h"
#include "driver/name_expansion.h"
#include "driver/output_files.h"
#include "driver/transforms/transform_factory.h"

namespace tolvy {

namespace {

std::vector<std::string> readNamesFromInput(bool quiet, bool& leftOut) {
  if (!quiet) {
    std::printf("Enter names of files to compress, followed by blank line\n");
    std::fflush(stdout);
  }
  std::vector<std::string> names;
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

int createArchive(const std::string& archiveName, const CreateOptions& options) {
  if (baseNameOf(archiveName).empty()) throwSystemError(displayName(archiveName), EISDIR);
  FileDescriptor directory(::open(directoryOf(archiveName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) throwSystemError(displayName(archiveName));
  bool leftOut = false;
  // The names are expanded before the archive's temporary file exists, so
  // that a directory holding it does not list it.
  const std::vector<std::string> names =
      expandNames(options.names.empty() ? readNamesFromInput(options.quiet, leftOut) : options.names, leftOut);
  PendingFile pending;
  if (!pending.open(directory.get(), baseNameOf(archiveName))) throwSystemError(displayName(archiveName));
  FILE* archive = pending.file();

  std::fprintf(archive, "tolvy -%c\r\n", options.levelChar);
  ListWriter writer{archive};
  writer.checksums = options.checksums;
  writer.attributes = options.attributes;
  for (const std::string& name : options.orderNames ? options.orderNames(names) : orderFiles(names))
    writeListLine(writer, name);
  int status = writer.leftOut || leftOut ? 1 : 0;
  putc_unlocked(0x1A, archive);
  if (std::fflush(archive) != 0) throwSystemError(displayName(archiveName));
  checkArchive(archive, archiveName);

  // Read the list back as extraction will read it.
  std::rewind(archive);
  const int level = readHeader(archive, archiveName);
  startCoding(level);
  const std::vector<ListEntry> entries = readList(archive, archiveName);
  std::fseek(archive, 0, SEEK_END);

  std::unique_ptr<ArithmeticCoder> coder(new ArithmeticCoder(ArithmeticCoder::kCompress, archive));
  long dataPosition = std::ftell(archive);
  long runTotal = 0;
  ContentHash hash;
  for (const ListEntry& entry : entries) {
    runTotal += entry.size;
    std::printf("%ld\t%s: ", static_cast<long>(entry.size), displayName(entry.name).c_str());
    if (options.beforeFile) options.beforeFile(entry.name);
    FileHandle input(std::fopen(entry.name.c_str(), "rb"));
    if (!input) throwSystemError(displayName(entry.name));
    hash.reset();
    int type = kIdentityType;
    if (options.forceType) {
      type = options.forceType(entry.name);
      if (type == kTextType) detectTextOf(entry.name);
    } else {
      type = options.adaptive ? detectCandidateType(entry.name) : detectType(entry.name);
    }
    compressFile(type, *coder, input.get(), entry.size,
                 options.adaptive && !options.forceType ? TransformChoice::kAdaptive : TransformChoice::kDetected,
                 entry.fields.hasChecksum ? &hash : nullptr);
    // The bytes coded must be the bytes listed: a file that shrank would
    // come out padded, one that grew cut, and neither would say so.
    if (const int error = readAsListed(input.get(), entry.size))
      throw FatalError("tolvy: " + displayName(entry.name) + ": " +
                       (error > 0 ? std::string("read error: ") + std::strerror(error) + "; "
                                  : std::string("changed while it was archived; ")) +
                       "no archive written");
    if (entry.fields.hasChecksum && hash.digest() != entry.fields.checksum)
      throw FatalError("tolvy: " + displayName(entry.name) + ": changed while it was archived; no archive written");
    if (options.afterFile) options.afterFile(entry.name);
    checkArchive(archive, archiveName);
    std::printf(" -> %4ld   \n", std::ftell(archive) - dataPosition);
    dataPosition = std::ftell(archive);
  }
  coder->flush();
  std::fseek(archive, 0, SEEK_END);
  printStatistics(true, std::ftell(archive), runTotal, options.startTime);
  if (!pending.commit()) throwSystemError(displayName(archiveName));
  return status;
}

}  // namespace tolvy
