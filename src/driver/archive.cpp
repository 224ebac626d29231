#include "driver/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/archive_common.h"
#include "driver/archive_reader.h"
#include "driver/archive_writer.h"
#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/options.h"
#include "driver/progress.h"
#include "driver/file_handle.h"
#include "driver/output_files.h"
#include "platform/platform.h"
#include "primitives/table_array.h"
#include "wrt/builtin_dictionary.h"
#include "wrt/wrt_engine.h"

namespace tolvy {

namespace {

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

const char kDictionaryFile[] = "temp_QEMT_dict1.dic";

// True when the file of that name (not followed if it is a link) is a
// regular file holding exactly the built-in dictionary.
bool dictionaryFileIsCurrent() {
  const int fd = ::open(kDictionaryFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  FileHandle f(::fdopen(fd, "rb"));
  if (!f) {
    ::close(fd);
    return false;
  }
  struct stat st;
  const size_t n = builtInDictionarySize();
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != n) return false;
  const unsigned char* expected = builtInDictionaryData();
  unsigned char buffer[1 << 16];
  for (size_t done = 0; done < n;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, f.get());
    if (got == 0 || std::memcmp(buffer, expected + done, got) != 0) return false;
    done += got;
  }
  return true;
}

// The built-in dictionary goes to the current directory at every run that
// gets this far, for the text transform of this and other runs. It is
// written under a temporary name and renamed over the old file, so that a
// reader never sees half of it and a link of that name is replaced, not
// followed; a file that already holds it is left alone. Only the text
// transform needs it (and falls back to the copy inside the program), so a
// failure is a warning.
void writeBuiltInDictionaryFile() {
  if (dictionaryFileIsCurrent()) return;
  // Whatever else stands under the name (a FIFO, a device, a directory)
  // is someone's, and is left alone.
  struct stat st;
  if (::lstat(kDictionaryFile, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    std::fprintf(stderr, "tolvy: warning: cannot write ./%s: not a regular file\n", kDictionaryFile);
    return;
  }
  PendingFile pending;
  bool ok = pending.open(AT_FDCWD, kDictionaryFile);
  if (ok) {
    const size_t n = builtInDictionarySize();
    ok = std::fwrite(builtInDictionaryData(), 1, n, pending.file()) == n &&
         pending.commit(PendingFile::Commit::kReplace);
  }
  if (!ok)
    std::fprintf(stderr, "tolvy: warning: cannot write ./%s: %s\n", kDictionaryFile, std::strerror(errno));
}

int run(int argc, char** argv) {
  const int64_t startTime = platform::milliseconds();
  if (argc < 2) {
    printUsage();
    return 0;
  }
  Options options;
  if (!parseOptions(argc, argv, options)) return 1;
  if (options.help) {
    printHelp();
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", versionText());
    return 0;
  }
  std::vector<std::string> args = options.arguments;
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
    std::fprintf(stderr, "tolvy: no archive name (see tolvy --help)\n");
    return 1;
  }
  const std::string archiveName = args[0];
  const std::vector<std::string> fileArgs(args.begin() + 1, args.end());
  // The counter is for a person watching a terminal.
  enableProgress(!options.quiet && ::isatty(STDOUT_FILENO));

  // A name that stands in the directory, even as a link that leads
  // nowhere or as a file that cannot be read, is an archive to read: it is
  // never taken for a new archive and overwritten.
  struct stat st;
  const bool exists = ::lstat(archiveName.c_str(), &st) == 0 || errno != ENOENT;
  const bool reading = options.list || options.test;
  if (!exists && (reading || !options.directory.empty()))
    throwSystemError(displayName(archiveName), ENOENT);
  // An existing archive is extracted; a choice of transforms has nothing
  // to act on then, and the user most likely meant to create a new one.
  if (exists && options.adaptive)
    throw FatalError("tolvy: " + displayName(archiveName) +
                     " exists: --adaptive applies only when creating an archive");

  // Every run starts from the state of a fresh process.
  wrtEngine.startRun();
  // Looking at an archive writes nothing.
  if (!reading) writeBuiltInDictionaryFile();

  if (exists) {
    FileHandle archive(std::fopen(archiveName.c_str(), "rb"));
    if (!archive) throwSystemError(displayName(archiveName));
    if (options.list) return listArchive(archive.get(), archiveName);
    ExtractOptions extract;
    extract.namesGiven = !fileArgs.empty();
    extract.test = options.test;
    extract.directory = options.directory;
    extract.startTime = startTime;
    return extractArchive(archive.get(), archiveName, extract);
  }
  CreateOptions create;
  create.levelChar = levelChar;
  create.names = fileArgs;
  create.quiet = options.quiet;
  create.checksums = options.checksums;
  create.attributes = options.attributes;
  create.adaptive = options.adaptive;
  create.startTime = startTime;
  return createArchive(archiveName, create);
}

}  // namespace

namespace {

int runCaught(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const FatalError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return e.status();
  } catch (const OutOfMemory&) {
    std::fflush(stdout);
    std::fprintf(stderr, "Out of memory\n");
    return 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "Out of memory\n");
    return 1;
  }
}

}  // namespace

int runArchiver(int argc, char** argv) {
  // A file size limit makes writes fail with an error instead of killing
  // the process, so the failure is reported.
  std::signal(SIGXFSZ, SIG_IGN);
  removeTemporariesOnSignals();
  int status = runCaught(argc, argv);
  // What the run printed must have reached standard output (a full disk, a
  // closed pipe): otherwise a listing or a report was lost.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    std::fprintf(stderr, "tolvy: write error%s%s\n", error ? ": " : "", error ? std::strerror(error) : "");
    std::clearerr(stdout);  // the next run in this process starts afresh
    status = 1;
  }
  return status;
}

}  // namespace tolvy
