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
#include "driver/segmented_format.h"
#include "driver/segmented_reader.h"
#include "driver/segmented_writer.h"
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
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != builtInDictionarySize())
    return false;
  return holdsBuiltInDictionary(f.get());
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

// Names that other archivers take as commands ("7z x", "tar xf"). The
// format would create an archive of that name from the real archive; when
// no mode is given, that is refused as the mistake it almost surely is.
bool looksLikeACommand(const std::string& name) {
  static const char* const kCommands[] = {"a",  "x",  "e",   "l",   "t",   "c",   "d",   "u",
                                          "xf", "cf", "tf",  "xvf", "cvf", "tvf", "xzf", "czf"};
  for (const char* c : kCommands)
    if (name == c) return true;
  return false;
}

// While standard output carries data (an archive written to "-", or
// --stdout), the run's messages, which the format prints on standard
// output, go to standard error: the data keep descriptor 1's file (as
// data()), and descriptor 1 points at standard error until the run ends.
// With --quiet, the messages go nowhere instead. Put back when the run
// ends, since tests run many runs in one process.
class OutputChannels {
 public:
  OutputChannels(bool dataOnStdout, bool quiet) {
    if (!dataOnStdout && !quiet) return;
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ < 0) throwSystemError("standard output");
    if (dataOnStdout) {
      data_ = ::fdopen(::dup(saved_), "wb");
      if (!data_) throwSystemError("standard output");
    }
    const int target = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : STDERR_FILENO;
    if (target < 0 || ::dup2(target, STDOUT_FILENO) < 0) throwSystemError("standard output");
    if (quiet) ::close(target);
  }
  ~OutputChannels() {
    if (data_) std::fclose(data_);
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  OutputChannels(const OutputChannels&) = delete;
  OutputChannels& operator=(const OutputChannels&) = delete;
  FILE* data() const { return data_ ? data_ : stdout; }
  // The data reached standard output (flushed); else a write error.
  void finish() {
    if (!data_) return;
    errno = 0;
    if (std::fflush(data_) != 0 || std::ferror(data_))
      throw FatalError(std::string("tolvy: write error: ") + std::strerror(errno ? errno : EIO));
  }

 private:
  int saved_ = -1;
  FILE* data_ = nullptr;
};

// An archive read from standard input ("-"): spooled into a temporary
// file, since reading it seeks.
FileHandle spoolStandardInput() {
  FileHandle f = makeTemporaryFile("standard input");
  unsigned char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
    if (std::fwrite(buffer, 1, n, f.get()) != n) throwSystemError("temporary copy of standard input");
  if (std::ferror(stdin)) throwSystemError("standard input");
  if (std::fflush(f.get()) != 0) throwSystemError("temporary copy of standard input");
  std::rewind(f.get());
  return f;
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
  const std::vector<std::string>& args = options.arguments;
  if (args.empty()) {
    std::fprintf(stderr, "tolvy: no archive name (see tolvy --help)\n");
    return 1;
  }
  const std::string archiveName = args[0];
  const std::vector<std::string> fileArgs(args.begin() + 1, args.end());
  const bool streamed = archiveName == "-";
  if (streamed && options.mode == Mode::kImplicit) {
    if (options.firstArgumentIsDash) {
      // The format's reading of a first argument "-": a level option
      // without its digit.
      std::fprintf(stderr, "Bad option -  (use -0 to -9)\nTry 'tolvy --help' for more information.\n");
      return 1;
    }
    throw FatalError("tolvy: an archive on standard input or output (\"-\") needs --create, --extract, --list or --test");
  }

  // A name that stands in the directory, even as a link that leads
  // nowhere or as a file that cannot be read, is an archive to read: it is
  // never taken for a new archive and overwritten.
  struct stat st;
  const bool exists = streamed ? options.mode != Mode::kCreate
                               : ::lstat(archiveName.c_str(), &st) == 0 || errno != ENOENT;
  const bool creating = options.mode == Mode::kCreate || (options.mode == Mode::kImplicit && !exists);
  if (options.mode == Mode::kCreate && exists)
    throw FatalError("tolvy: " + displayName(archiveName) + " exists: --create never replaces an archive");
  if (!creating && !exists) throwSystemError(displayName(archiveName), ENOENT);
  if (creating && options.mode == Mode::kImplicit) {
    // Without --create, --directory never makes a new archive: a typo in
    // an archive's name would otherwise create one.
    if (!options.directory.empty()) throwSystemError(displayName(archiveName), ENOENT);
    if (looksLikeACommand(archiveName))
      throw FatalError("tolvy: " + displayName(archiveName) +
                       " does not exist, and tolvy takes no command letters: to extract, name the archive "
                       "first (tolvy ARCHIVE); to create an archive of that name, use --create");
  }
  if (!checkOptionsForMode(options, creating, archiveName)) return 1;
  const bool reading =
      options.mode == Mode::kList || options.mode == Mode::kTest || options.mode == Mode::kSplitSegments;
  OutputChannels channels((creating && streamed) || options.toStdout, options.quiet && options.mode != Mode::kList);
  // The progress line is for a person watching a terminal.
  enableProgress(!options.quiet && (options.progress || ::isatty(STDERR_FILENO)));

  // Looking at an archive writes nothing.
  if (!reading) writeBuiltInDictionaryFile();

  if (!creating) {
    FileHandle archive = streamed ? spoolStandardInput() : FileHandle(std::fopen(archiveName.c_str(), "rb"));
    if (!archive) throwSystemError(displayName(archiveName));
    const std::string shownName = streamed ? "(standard input)" : archiveName;
    const bool segmented = isSegmentedArchive(archive.get());
    if (options.mode == Mode::kSplitSegments) {
      if (fileArgs.size() != 1) throw FatalError("tolvy: --split-segments takes an archive and a directory");
      if (!segmented) throw FatalError("tolvy: " + displayName(shownName) + ": not a segmented archive");
      return splitSegments(archive.get(), shownName, fileArgs[0]);
    }
    if (options.mode == Mode::kList) {
      ListOptions list;
      list.verbose = options.verbose;
      list.json = options.json;
      list.members = fileArgs;
      list.wildcards = options.wildcards;
      list.excludes = options.excludes;
      return segmented ? listSegmented(archive.get(), shownName, list) : listArchive(archive.get(), shownName, list);
    }
    ExtractOptions extract;
    extract.namesGiven = !fileArgs.empty();
    extract.test = options.mode == Mode::kTest;
    extract.directory = options.directory;
    extract.startTime = startTime;
    extract.members = fileArgs;
    extract.wildcards = options.wildcards;
    extract.excludes = options.excludes;
    extract.force = options.force;
    extract.skipExisting = options.skipExisting;
    if (options.toStdout) extract.output = channels.data();
    const int status = segmented ? extractSegmented(archive.get(), shownName, extract, std::max(options.threads, 0),
                                                    options.memory)
                                 : extractArchive(archive.get(), shownName, extract);
    channels.finish();
    return status;
  }
  CreateOptions create;
  create.levelChar = options.level ? options.level : static_cast<char>('0' + kDefaultLevel);
  create.names = fileArgs;
  create.quiet = options.quiet;
  create.checksums = options.checksums;
  create.attributes = options.attributes;
  create.adaptive = options.adaptive;
  create.startTime = startTime;
  create.directory = options.directory;
  create.excludes = options.excludes;
  create.stdinName = options.stdinName;
  if (streamed) create.output = channels.data();
  create.threads = options.threads == 0 ? availableCores() : options.threads < 0 ? 1 : options.threads;
  create.memoryLimit = options.memory;
  const int status = createArchive(streamed ? "(standard output)" : archiveName, create);
  channels.finish();
  return status;
}

}  // namespace

namespace {

int runCaught(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const FatalError& e) {
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return e.status();
  } catch (const std::bad_alloc&) {
    // OutOfMemory from a table, or any other allocation.
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "Out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "tolvy: %s\n", e.what());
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
