// The archive container and the run.
//
// Archive layout, nothing else in it:
//   "tolvy -L\r\n"                     header line, L the level character
//   "<size>\t<name>\r\n" ...            one list line per file, in coding order
//   0x1A                                end of the text part
//   coded stream                        per file: type byte, encoded bytes
// At levels 1..9 the coded stream is one arithmetic-coded bit stream over
// all files, ended by the coder's one flush byte; at level 0 it is the bytes
// themselves. There are no counts, offsets or checksums: a file's coded
// length is known only by decoding it, so every file of the list is decoded
// in order, whether it is extracted, compared or skipped.
//
// The list and the coded stream share one stream; the loop seeks between
// listPosition (the next list line) and dataPosition (the next coded byte)
// before every switch, while the coder's state runs on across the seeks.
#include "driver/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/coder.h"
#include "driver/file_list.h"
#include "driver/file_operations.h"
#include "driver/transform_factory.h"
#include "platform/platform.h"
#include "primitives/coding_state.h"
#include "primitives/table_array.h"
#include "wrt/builtin_dictionary.h"

namespace tolvy {

namespace {

constexpr int kDefaultLevel = 4;
const char kProgramName[] = "tolvy";

void printUsage() {
  std::printf(
      "tolvy: a context-mixing file archiver\n"
      "Each bit is predicted by many models and arithmetic-coded.\n"
      "\n"
      "To compress:\n"
      "  tolvy -level archive files... (archive will be created)\n"
      "or (Windows):\n"
      "  dir/b | tolvy archive  (file names read from input)\n"
      "\n"
      "level: -0 = store, -1 -2 -3 = faster (uses 21, 28, 42 MB)\n"
      "-4 -5 -6 -7 -8 = smaller (uses 120, 225, 450, 900, 1800 MB)\n"
      "level -%d is default\n"
      "\n"
      "To extract or compare:\n"
      "  tolvy archive  (extracts to stored names)\n"
      "\n"
      "To view contents: more < archive\n"
      "\n",
      kDefaultLevel);
}

// The built-in dictionary goes to the current directory at every run that
// gets this far. Only the text transform needs it, so failing to write it
// is a warning.
void writeBuiltInDictionaryFile() {
  const char* path = "./temp_QEMT_dict1.dic";
  FILE* f = std::fopen(path, "wb");
  bool ok = f != nullptr;
  if (ok) {
    size_t n = builtInDictionarySize();
    ok = std::fwrite(builtInDictionaryData(), 1, n, f) == n;
    ok = (std::fclose(f) == 0) && ok;
  }
  if (!ok) std::fprintf(stderr, "tolvy: warning: cannot write %s: %s\n", path, std::strerror(errno));
}

// The archive that is written: a failed write or close ends the run.
void checkArchive(FILE* archive, const char* name) {
  if (std::ferror(archive)) {
    std::perror(name);
    std::exit(1);
  }
}

void closeArchive(FILE* archive, const char* name, bool written) {
  bool failed = written && (std::fflush(archive) != 0 || std::ferror(archive));
  int savedErrno = errno;
  if (std::fclose(archive) != 0 && written && !failed) {
    failed = true;
    savedErrno = errno;
  }
  if (failed) {
    errno = savedErrno;
    std::perror(name);
    std::exit(1);
  }
}

// Creates a file that does not exist yet. O_EXCL also refuses a dangling
// symbolic link, so extraction never writes through one.
FILE* createNewFile(const char* name) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

const char* unsafeNameReason(NameSafety safety) {
  switch (safety) {
    case NameSafety::kEmpty:
      return "the stored name is empty";
    case NameSafety::kAbsolute:
      return "the stored name is absolute";
    case NameSafety::kParentReference:
      return "the stored name leads out of the current directory";
    case NameSafety::kSafe:
      break;
  }
  return "";
}

std::vector<std::string> readNamesFromInput(bool& leftOut) {
  std::printf("Enter names of files to compress, followed by blank line\n");
  std::fflush(stdout);
  std::vector<std::string> names;
  for (;;) {
    bool cut = false;
    const char* line = readLine(stdin, &cut);
    if (!line || !*line) break;
    if (cut) {
      // The rest of an over-long line is not a name of its own.
      std::string head = line;
      while (cut && readLine(stdin, &cut)) {
      }
      std::fprintf(stderr, "%.40s...: name longer than 511 bytes, left out\n", head.c_str());
      leftOut = true;
      continue;
    }
    names.emplace_back(line);
  }
  return names;
}

int run(int argc, char** argv) {
  const int64_t startTime = platform::milliseconds();
  if (argc < 2) {
    printUsage();
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  char levelChar = '0' + kDefaultLevel;
  if (!args.empty() && !args[0].empty() && args[0][0] == '-') {
    unsigned char c = static_cast<unsigned char>(args[0].size() > 1 ? args[0][1] : 0);
    if (c < '0' || c > '9') {
      std::fprintf(stderr, "Bad option -%c (use -0 to -9)\n", (c < 32 || c >= 128) ? ' ' : c);
      return 1;
    }
    levelChar = static_cast<char>(c);
    args.erase(args.begin());
  }
  if (args.empty()) {
    std::fprintf(stderr, "tolvy: no archive name after the level option\n");
    return 1;
  }
  const std::string archiveName = args[0];
  const char* arcName = archiveName.c_str();
  const std::vector<std::string> fileArgs(args.begin() + 1, args.end());

  writeBuiltInDictionaryFile();

  int status = 0;
  FILE* archive = std::fopen(arcName, "rb");
  const int archiveMode = archive ? 1 : 0;  // 0 create, 1 extract
  if (archiveMode == 0) {
    archive = std::fopen(arcName, "wb");
    if (!archive) {
      std::perror(arcName);
      return 1;
    }
    std::fprintf(archive, "%s -%c\r\n", kProgramName, levelChar);
    bool leftOut = false;
    std::vector<std::string> names = fileArgs.empty() ? readNamesFromInput(leftOut) : fileArgs;
    ListWriter writer{archive};
    for (const std::string& name : orderFiles(names)) writeListLine(writer, name);
    if (writer.leftOut || leftOut) status = 1;
    putc_unlocked(0x1A, archive);
    closeArchive(archive, arcName, true);
    archive = std::fopen(arcName, "r+b");
    if (!archive) {
      std::perror(arcName);
      return 1;
    }
  }

  const char* header = readLine(archive);
  if (!header || std::strncmp(header, "tolvy -", 7) != 0) {
    std::fprintf(stderr, "%s: not a tolvy file\n", arcName);
    return 1;
  }
  {
    char last = header[std::strlen(header) - 1];
    codingState = CodingState((last >= '0' && last <= '9') ? last - '0' : kDefaultLevel);
  }
  long listPosition = std::ftell(archive);
  if (archiveMode == 1) {
    int c;
    while ((c = getc_unlocked(archive)) != 0x1A) {
      if (c == EOF) {
        std::fprintf(stderr, "Archive %s is incomplete\n", arcName);
        return 1;
      }
    }
  } else {
    std::fseek(archive, 0, SEEK_END);
  }

  std::unique_ptr<ArithmeticCoder> coder(new ArithmeticCoder(archiveMode, archive));
  long dataPosition = std::ftell(archive);
  int64_t runTotal = 0;  // a signed 32-bit sum: the loop ends where it would overflow

  for (;;) {
    std::fseek(archive, listPosition, SEEK_SET);
    const char* line = readLine(archive);
    if (!line) break;
    long long size = std::atoll(line);
    const char* tab = std::strchr(line, '\t');
    const std::string name = tab ? tab + 1 : "";
    runTotal += size;
    std::printf("%lld\t%s", size, name.c_str());
    std::printf(": ");
    if (size < 0 || size > INT32_MAX || runTotal < 0 || runTotal > INT32_MAX) break;
    listPosition = std::ftell(archive);
    std::fseek(archive, dataPosition, SEEK_SET);
    const int fileSize = static_cast<int>(size);

    if (archiveMode == 1) {
      transformType = coder->decodeByte();
      std::unique_ptr<Transform> transform(makeTransform(nullptr, coder.get()));
      NameSafety safety = classifyExtractName(name);
      FILE* existing = safety == NameSafety::kSafe ? std::fopen(name.c_str(), "rb") : nullptr;
      if (safety != NameSafety::kSafe) {
        reportProblem(name.c_str(), (std::string("not extracted: ") + unsafeNameReason(safety)).c_str());
        skipFile(*transform, fileSize);
        status = 1;
      } else if (existing) {
        if (!compareFile(*transform, existing, fileSize)) status = 1;
        if (const char* why = transform->failure()) reportProblem(name.c_str(), why);
        std::fclose(existing);
      } else if (FILE* out = createNewFile(name.c_str())) {
        if (extractFile(*transform, out, name.c_str(), fileSize) != ExtractResult::kExtracted)
          status = 1;
      } else {
        std::fflush(stdout);
        std::perror(name.c_str());
        skipFile(*transform, fileSize);
        status = 1;
      }
      if (!transform->streamInStep()) {
        // The coded data after this file cannot be found: decoding on would
        // hand out garbage as if it were the following files.
        reportProblem(name.c_str(),
                      "the archive is damaged here; the files listed after it are not extracted");
        status = 1;
        break;
      }
    } else {
      FILE* input = std::fopen(name.c_str(), "rb");
      if (!input) {
        std::fflush(stdout);
        std::perror(name.c_str());
        std::exit(1);
      }
      std::unique_ptr<Transform> transform(makeTransform(name.c_str(), coder.get()));
      compressFile(*transform, input, fileSize);
      checkArchive(archive, arcName);
      std::printf(" -> %4ld   \n", std::ftell(archive) - dataPosition);
      std::fclose(input);
    }
    dataPosition = std::ftell(archive);
  }

  std::fseek(archive, dataPosition, SEEK_SET);
  coder->flush();
  if (archiveMode == 1 && !fileArgs.empty()) std::printf("No more files to extract\n");
  std::fseek(archive, 0, SEEK_END);
  const long archiveSize = std::ftell(archive);
  if (archiveMode == 0)
    std::printf("%ld -> %ld", static_cast<long>(runTotal), archiveSize);
  else
    std::printf("%ld -> %ld", archiveSize, static_cast<long>(runTotal));
  const int64_t elapsed = platform::milliseconds() - startTime;
  if (archiveSize > 0 && runTotal > 0 && elapsed > 0)
    std::printf(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec)", archiveSize * 8.0 / runTotal,
                elapsed * 0.001, static_cast<double>(runTotal) / elapsed);
  std::printf("\n");
  closeArchive(archive, arcName, archiveMode == 0);
  return status;
}

}  // namespace

int runArchiver(int argc, char** argv) {
  // A file size limit makes writes fail with an error instead of killing
  // the process, so the failure is reported.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const OutOfMemory&) {
    std::fflush(stdout);
    std::fprintf(stderr, "Out of memory\n");
    return 1;
  }
}

}  // namespace tolvy
