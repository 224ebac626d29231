// bench_levels: round-trip benchmark of the tolvy program, level by level.
//
// For each level it copies the input files into a scratch directory, runs
// the tolvy binary as a child process to compress them all into one
// archive, extracts that archive in a fresh directory, checks that every
// file comes back byte for byte, and reports sizes, bits per byte, speeds
// and the peak resident memory of each child (wait4's ru_maxrss). The
// binary is treated as a black box through its command line:
//   tolvy -LEVEL archive names...   creates the archive (names relative to
//                                   the working directory, stored as given)
//   tolvy archive                   extracts into the working directory
// so the benchmark measures exactly what a user runs, start-up included.
// Times are the best of --repeat runs; gzip, bzip2 and xz at -9 are timed
// on the same files when they are on PATH.
//
// Run with --help for the options.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#ifndef TOLVY_CORPUS_DIR
// A definition passed on the compiler command line wins over this fallback and over the one for
// TOLVY_BINARY below. Both macros become default member values of Options, so --corpus and --tolvy
// can still replace them at run time.
#define TOLVY_CORPUS_DIR ""
#endif
#ifndef TOLVY_BINARY
#define TOLVY_BINARY ""
#endif

namespace fs = std::filesystem;

namespace tolvy {
namespace bench {
namespace {

// ---------------------------------------------------------------------------
// Options

struct Options {
  // Run in the order given on the command line, repeats included; parseOptions fills in 1, 3 and 5
  // when none is named.
  std::vector<int> levels;
  std::string corpusDir = TOLVY_CORPUS_DIR;
  std::vector<std::string> sets;   // corpus subfolders, in order
  std::vector<std::string> files;  // explicit files (replace the sets)
  std::string tolvy = TOLVY_BINARY;
  std::string scratchBase;
  int repeat = 1;
  // Applies to one child process at a time, not to the whole run; 0 sets no alarm at all.
  int timeoutSeconds = 3600;
  bool perFile = false;
  bool compare = true;
  bool keep = false;
};

// The defaults quoted in this text are also held by Options and parseOptions, so a change to one
// has to be made in both places.
const char kUsage[] =
    "usage: bench_levels [options] [LEVEL...]\n"
    "\n"
    "Compresses a set of files into one tolvy archive per LEVEL (0..9, default 1 3 5),\n"
    "extracts it in a fresh directory and checks every file, then prints a table of\n"
    "sizes, bits per byte, speeds and peak memory.\n"
    "\n"
    "Inputs (default: every regular file in the corpus subfolders calgary and canterbury):\n"
    "  --corpus DIR      corpus directory (default: the one configured at build time)\n"
    "  --large           add the subfolder large/\n"
    "  --artificial      add the subfolder artificial/\n"
    "  --misc            add the subfolder misc/\n"
    "  --set NAME        add the subfolder NAME (repeatable)\n"
    "  --only            use only the subfolders named by the options above\n"
    "  --file PATH       benchmark PATH (repeatable; replaces the corpus sets)\n"
    "\n"
    "Running:\n"
    "  --tolvy PATH      tolvy binary (default: the one built beside this program)\n"
    "  --repeat N        run each level N times and keep the best times (default 1)\n"
    "  --per-file        also compress each file into an archive of its own and print\n"
    "                    its size per level\n"
    "  --no-compare      do not run gzip, bzip2 and xz\n"
    "  --timeout SEC     kill a child that runs longer (default 3600, 0 = never)\n"
    "  --scratch DIR     where the scratch directory is made (default $TMPDIR or /tmp)\n"
    "  --keep            keep the scratch directory (its path is printed)\n"
    "  --help            this text\n";

// Exits with status 2, where fail() uses 1, so a script can tell a bad command line from a failed
// benchmark. It is called while options are parsed, before a scratch directory exists, and so has
// nothing to clean up.
[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "bench_levels: %s\n(run bench_levels --help for the options)\n", message.c_str());
  std::exit(2);
}

// Accepts a number only if the whole text is used up and the value lies in [low, high]. An
// overflow shows in errno, which is why it is cleared before strtol. *out is written on success
// alone, so a failed try leaves the caller's value as it was.
bool parseInt(const char* text, long low, long high, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

// Walks the arguments once, left to right, so a later --corpus or --repeat replaces an earlier
// one, while --set, --file and levels accumulate. Defaults that depend on the whole command line
// (levels, sets, scratch base) are settled after the loop.
Options parseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> extraSets;
  bool only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the argument after the current option and moves i past it, so that the loop doesn't
    // read the value as an option too. It must be called once at most per option.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usageError(a + " needs a value");
      return argv[++i];
    };
    long v = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--corpus") {
      o.corpusDir = value();
    } else if (a == "--large" || a == "--artificial" || a == "--misc") {
      // Dropping the two dashes gives the subfolder name: "--large" becomes "large".
      extraSets.push_back(a.substr(2));
    } else if (a == "--set") {
      extraSets.push_back(value());
    } else if (a == "--only") {
      only = true;
    } else if (a == "--file") {
      o.files.push_back(value());
    } else if (a == "--tolvy") {
      o.tolvy = value();
    } else if (a == "--repeat") {
      if (!parseInt(value(), 1, 1000, &v)) usageError("--repeat needs a count from 1 to 1000");
      o.repeat = static_cast<int>(v);
    } else if (a == "--timeout") {
      if (!parseInt(value(), 0, 1000000, &v)) usageError("--timeout needs seconds from 0 to 1000000");
      o.timeoutSeconds = static_cast<int>(v);
    } else if (a == "--scratch") {
      o.scratchBase = value();
    } else if (a == "--per-file") {
      o.perFile = true;
    } else if (a == "--no-compare") {
      o.compare = false;
    } else if (a == "--keep") {
      // Levels come as "3" or "-3". For "-3" the first parse yields minus three, which is out of
      // range, and the second test reads the "3" after the dash. "12" and "-12" fail both tests
      // and end as unknown arguments.
      o.keep = true;
    } else if (parseInt(a.c_str(), 0, 9, &v) || (a.size() == 2 && a[0] == '-' && parseInt(a.c_str() + 1, 0, 9, &v))) {
      o.levels.push_back(static_cast<int>(v));
    } else {
      usageError("unknown argument '" + a + "' (levels are 0 to 9)");
    }
  }
  if (o.levels.empty()) o.levels = {1, 3, 5};
  // Extra subfolders go after the two default ones, and a name already present is skipped. Naming
  // calgary again with --set thus doesn't put its files into the archive twice.
  if (!only) o.sets = {"calgary", "canterbury"};
  for (const std::string& s : extraSets)
    if (std::find(o.sets.begin(), o.sets.end(), s) == o.sets.end()) o.sets.push_back(s);
  // With --only the default sets are gone, so without an extra set or a --file there would be
  // nothing to compress.
  if (only && extraSets.empty() && o.files.empty()) usageError("--only needs --large, --artificial, --misc or --set");
  if (o.scratchBase.empty()) {
    const char* t = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    o.scratchBase = (t && *t) ? t : "/tmp";
  }
  return o;
}

// ---------------------------------------------------------------------------
// Interruption: Ctrl-C or a kill ends the current child and the run, and
// the scratch directory is still removed.

volatile sig_atomic_t gInterrupted = 0;
// Set by the SIGALRM handler and cleared by runChild for each new child, whereas gInterrupted is
// never cleared and ends the run at the next check.
volatile sig_atomic_t gTimedOut = 0;
// Process group that the signal handlers may kill, or 0 while no child is running.
volatile pid_t gChild = 0;

// Each child leads its own process group, so that killing the group also
// ends whatever the child started.
void killChild() {
  // The negative number addresses the whole process group. The test for a positive value matters:
  // with gChild at 0 the call would be kill(0, SIGKILL), which hits the benchmark's own group.
  if (gChild > 0) kill(-gChild, SIGKILL);
}

// Does no more than set a flag and call kill, which is async-signal-safe. Printing and removing
// the scratch directory wait until normal code reaches checkInterrupted().
void onInterrupt(int) {
  gInterrupted = 1;
  killChild();
}

void onAlarm(int) {
  gTimedOut = 1;
  killChild();
}

void installSignalHandlers() {
  struct sigaction sa;
  // Zeroed flags mean no SA_RESTART, so a signal makes wait4 return with EINTR; the loop in
  // runChild then waits again and collects the child that the handler has killed.
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = onAlarm;
  sigaction(SIGALRM, &sa, nullptr);
}

// The scratch directory, removed by every exit path that goes through fail()
// or the end of main.
struct Scratch {
  // Empty means that there is nothing to remove, which holds before run() creates the directory
  // and again after removeNow().
  fs::path root;
  bool keep = false;
  ~Scratch() { removeNow(); }
  void removeNow() {
    if (root.empty()) return;
    if (keep) {
      std::printf("scratch directory kept: %s\n", root.c_str());
    } else {
      // The error_code form doesn't throw on a file system error, which matters because the
      // destructor also comes through here. A failed removal is reported but doesn't change the
      // exit status.
      std::error_code ec;
      fs::remove_all(root, ec);
      if (ec) std::fprintf(stderr, "bench_levels: cannot remove %s: %s\n", root.c_str(), ec.message().c_str());
    }
    // Makes a second call harmless: fail() and run() call removeNow() themselves, and the
    // destructor of the global object calls it again at exit.
    root.clear();
  }
};
Scratch gScratch;

// Flushes standard output first, so that table rows already printed come before the error when
// both streams go to the same place. The scratch directory goes before std::exit.
[[noreturn]] void fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "bench_levels: %s\n", message.c_str());
  gScratch.removeNow();
  std::exit(1);
}

void checkInterrupted() {
  if (gInterrupted) fail("interrupted");
}

// ---------------------------------------------------------------------------
// Child processes

struct RunResult {
  int exitStatus = -1;  // exit code, or -1 when killed
  // Stays 0 for a child that exited by itself; checkChild uses this to choose its wording.
  int signal = 0;
  double seconds = 0;
  long peakKiB = 0;  // ru_maxrss, in KiB on Linux
};

// Runs argv[0] (a path) with the given working directory, standard input
// from stdinPath and standard output and error into stdoutPath/stderrPath
// (the same path for both appends them to one file).
RunResult runChild(const std::vector<std::string>& args, const fs::path& workDir, const std::string& stdinPath,
                   const std::string& stdoutPath, const std::string& stderrPath, int timeoutSeconds) {
  // Built before the fork because growing a vector allocates memory, which the child must not do
  // before exec. The pointers refer into args, so args has to stay unchanged until execv has run.
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);

  // Taken before fork, so the measured time includes creating the process and loading the program.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    setpgid(0, 0);
    // Until execv replaces the program, the child still has the parent's handlers, and its copy of
    // gChild is 0. With the default action restored, a signal in that window ends the child
    // instead of just setting a flag in its own memory.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    // From here on relative paths resolve against workDir, the one in argv[0] included. Status 126
    // reports a failure in this set-up and 127 a failed exec; checkChild turns both into text.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    int in = open(stdinPath.c_str(), O_RDONLY);
    int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // When both paths are equal, one descriptor serves both streams. They then share a file offset
    // and their output is appended in turn; two separate opens would each start at offset 0 and
    // overwrite one another.
    int err = stderrPath == stdoutPath ? out : open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execv(argv[0], argv.data());
    const char msg[] = "bench_levels: exec failed\n";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    _exit(127);
  }
  // Set the group from both sides, so that it exists before any kill.
  setpgid(pid, pid);
  // Has to come before alarm(), so that the handler finds a group to kill when the time is up.
  gChild = pid;
  gTimedOut = 0;
  if (timeoutSeconds > 0) alarm(static_cast<unsigned>(timeoutSeconds));
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  pid_t r;
  do {
    // wait4 gives the resource usage of this one child. getrusage(RUSAGE_CHILDREN) would give the
    // largest peak of all children so far, and a small run after a large one would show the wrong
    // figure.
    r = wait4(pid, &status, 0, &usage);
  } while (r < 0 && errno == EINTR);
  // The child has been collected, so its number may be given to another process. Cancelling the
  // alarm and clearing gChild keeps a late signal from killing a stranger's group.
  alarm(0);
  gChild = 0;
  auto end = std::chrono::steady_clock::now();
  if (r < 0) fail(std::string("wait4: ") + std::strerror(errno));

  RunResult res;
  res.seconds = std::chrono::duration<double>(end - start).count();
  res.peakKiB = usage.ru_maxrss;
  // A child ended by a signal keeps exitStatus at -1, which the test for 0 in checkChild treats as
  // a failure.
  if (WIFEXITED(status)) {
    res.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    res.signal = WTERMSIG(status);
  }
  // Both handlers end the child with SIGKILL, so its status alone can't tell why it died. The two
  // flags are looked at here, before the caller sees the result, and an interrupt takes precedence
  // over a timeout.
  checkInterrupted();
  if (gTimedOut) fail("'" + args[0] + "' ran longer than " + std::to_string(timeoutSeconds) + " s and was killed");
  return res;
}

// Returns the last maxBytes bytes, with "..." in front when something was cut: of a 5000-byte log
// and a limit of 2000, the final 2000 bytes remain. A file that can't be opened gives an empty
// text.
std::string tailOfFile(const fs::path& path, size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > maxBytes) text = "..." + text.substr(text.size() - maxBytes);
  // The program's progress count uses backspaces; show them as line breaks.
  std::replace(text.begin(), text.end(), '\b', '\r');
  return text;
}

void checkChild(const RunResult& r, const std::string& what, const fs::path& log) {
  if (r.exitStatus == 0) return;
  std::string how = r.signal ? "was killed by signal " + std::to_string(r.signal) + " (" + strsignal(r.signal) + ")"
                             : "exited with status " + std::to_string(r.exitStatus);
  if (r.exitStatus == 126) how += " (could not set up its directory or redirections)";
  if (r.exitStatus == 127) how += " (could not be executed)";
  fail(what + " " + how + "; its output ends with:\n" + tailOfFile(log, 2000));
}

// ---------------------------------------------------------------------------
// Files

struct Input {
  fs::path source;   // where it was found
  std::string name;  // flat name in the scratch directory, as stored in the archive
  // First the size of the source; run() replaces it with the size of the scratch copy.
  uint64_t size = 0;
};

bool equalFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter because std::tolower is undefined for negative values, which a plain char
  // above 127 can have.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A name for the scratch copy that the program reads back unambiguously:
// no leading '-' (it would read as an option), no clash with the dictionary
// file the program writes into its working directory, none twice.
std::string flatName(const fs::path& source, std::set<std::string>& used) {
  // The dictionary test compares the first 14 characters without regard to case, so
  // "TEMP_qemt_dict.txt" becomes "_TEMP_qemt_dict.txt".
  std::string base = source.filename().string();
  if (base.empty() || base[0] == '-' || base[0] == '.' ||
      equalFolded(base.substr(0, std::min<size_t>(base.size(), 14)), "temp_QEMT_dict"))
    base = "_" + base;
  std::string name = base;
  // Counts up until the name is free: a second "paper1" becomes "2_paper1" and a third "3_paper1".
  // The prefix goes before base, not before the previous try, so prefixes don't pile up.
  for (int k = 2; used.count(name); ++k) name = std::to_string(k) + "_" + base;
  used.insert(name);
  return name;
}

// Files named with --file replace the corpus sets entirely. The options are taken by non-const
// reference because corpusDir is rewritten in canonical form, which printHeader later shows.
std::vector<Input> collectInputs(Options& o) {
  std::vector<fs::path> paths;
  std::error_code ec;
  if (!o.files.empty()) {
    for (const std::string& f : o.files) {
      if (!fs::is_regular_file(f, ec)) fail("not a regular file: " + f);
      paths.push_back(f);
    }
  } else {
    if (o.corpusDir.empty()) fail("no corpus directory configured; pass --corpus DIR or --file PATH");
    if (!fs::is_directory(o.corpusDir, ec)) fail("corpus directory not found: " + o.corpusDir);
    fs::path canonical = fs::weakly_canonical(o.corpusDir, ec);
    if (!ec) o.corpusDir = canonical.string();
    for (const std::string& set : o.sets) {
      fs::path dir = fs::path(o.corpusDir) / set;
      if (!fs::is_directory(dir, ec)) fail("corpus subfolder not found: " + dir.string());
      std::vector<fs::path> inSet;
      for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec)) inSet.push_back(e.path());
      if (ec) fail("cannot list " + dir.string() + ": " + ec.message());
      // Directory iteration has no defined order, and the order of the names on the command line
      // can affect the archive size. Sorting within each set makes runs comparable, while the sets
      // keep their own order.
      std::sort(inSet.begin(), inSet.end());
      paths.insert(paths.end(), inSet.begin(), inSet.end());
    }
  }
  if (paths.empty()) fail("no input files");
  std::vector<Input> inputs;
  // Shared by all the sets, so that files of the same name from two subfolders get different names
  // in the single input directory.
  std::set<std::string> used;
  for (const fs::path& p : paths) {
    Input in;
    in.source = p;
    in.size = fs::file_size(p, ec);
    if (ec) fail("cannot read the size of " + p.string() + ": " + ec.message());
    in.name = flatName(p, used);
    inputs.push_back(in);
  }
  return inputs;
}

uint64_t fileSizeOrFail(const fs::path& p) {
  std::error_code ec;
  uint64_t n = fs::file_size(p, ec);
  if (ec) fail("cannot read the size of " + p.string() + ": " + ec.message());
  return n;
}

// Byte-wise comparison; returns "" when equal, else a description.
std::string compareFiles(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa) return "cannot open " + a.string();
  if (!fb) return "missing after extraction: " + b.filename().string();
  std::vector<char> ba(1 << 16), bb(1 << 16);
  uint64_t offset = 0;
  for (;;) {
    // A read that hits the end delivers a short count, and the next one delivers 0, so gcount()
    // and not the stream state drives the loop.
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    std::streamsize na = fa.gcount(), nb = fb.gcount();
    // The common part is compared before the lengths, so an early difference is reported by its
    // position even when the sizes differ too. For files of 65546 and 65540 equal bytes, the
    // second block has 10 against 4 bytes; those 4 match, and the length is reported.
    std::streamsize n = std::min(na, nb);
    for (std::streamsize i = 0; i < n; ++i)
      if (ba[i] != bb[i]) return b.filename().string() + " differs at byte " + std::to_string(offset + i);
    if (na != nb) return b.filename().string() + " has a different length";
    // Both counts are 0 here, so both files ended together without a difference.
    if (na == 0) return "";
    offset += static_cast<uint64_t>(na);
  }
}

void makeDirectory(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) fail("cannot create " + p.string() + ": " + ec.message());
}

// A path that doesn't exist is no error for remove_all, so roundTrip can call this before anything
// has been written. It also removes single files.
void removeTree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) fail("cannot remove " + p.string() + ": " + ec.message());
}

// ---------------------------------------------------------------------------
// One round trip

struct RoundTrip {
  uint64_t archiveBytes = 0;
  RunResult compress, extract;
};

// Compresses `names` (in inputDir) at `level` into a new archive and
// extracts it in a fresh directory, checking every file.
RoundTrip roundTrip(const Options& o, const fs::path& work, const fs::path& inputDir,
                    const std::vector<const Input*>& files, int level, const std::string& tag) {
  // The tag keeps the paths of different kinds of run apart: the level number for the main table,
  // "file" for the per-file runs. Since all three paths are removed after a good run, a tag can be
  // used again.
  fs::path archive = work / ("archive-" + tag + ".tlv");
  fs::path outDir = work / ("extract-" + tag);
  fs::path log = work / ("log-" + tag + ".txt");
  // The program extracts when the archive exists, so it must not.
  removeTree(archive);
  removeTree(outDir);
  makeDirectory(outDir);

  RoundTrip rt;
  // Names are passed without a directory because the child works in inputDir. The archive then
  // stores plain names, and extraction recreates them directly in outDir.
  std::vector<std::string> args = {o.tolvy, "-" + std::to_string(level), archive.string()};
  for (const Input* in : files) args.push_back(in->name);
  rt.compress = runChild(args, inputDir, "/dev/null", log.string(), log.string(), o.timeoutSeconds);
  checkChild(rt.compress, "compressing at level " + std::to_string(level), log);
  std::error_code ec;
  // An exit status of 0 isn't taken as proof; without this test a missing archive would show up
  // later as a confusing extraction failure.
  if (!fs::is_regular_file(archive, ec)) fail("level " + std::to_string(level) + ": the program wrote no archive");
  rt.archiveBytes = fileSizeOrFail(archive);

  // Opening the log again truncates it, so on a failure the quoted tail belongs to the extraction
  // and not to the compression before it.
  rt.extract = runChild({o.tolvy, archive.string()}, outDir, "/dev/null", log.string(), log.string(), o.timeoutSeconds);
  checkChild(rt.extract, "extracting at level " + std::to_string(level), log);
  for (const Input* in : files) {
    std::string diff = compareFiles(inputDir / in->name, outDir / in->name);
    if (!diff.empty()) fail("level " + std::to_string(level) + ": round trip failed: " + diff);
  }
  // Reached after a good round trip only. On a failure fail() deals with the whole scratch
  // directory, and with --keep the archive, the log and the extracted files stay there to be
  // examined.
  removeTree(outDir);
  removeTree(archive);
  removeTree(log);
  return rt;
}

// ---------------------------------------------------------------------------
// Other compressors

struct Comparator {
  std::string name;  // gzip, bzip2, xz
  std::string path;
};

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::stringstream ss(p);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    std::error_code ec;
    // Directories usually have the execute bit set and pass access(), hence the second test for a
    // regular file.
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, ec)) return candidate;
  }
  return "";
}

struct ComparatorResult {
  uint64_t bytes = 0;
  double seconds = 0;
  long peakKiB = 0;
  std::map<std::string, uint64_t> perFile;
};

// Runs the compressor on one file at a time, from standard input to standard output, with its
// messages in a separate file so that they can't end up in the measured bytes.
ComparatorResult runComparator(const Options& o, const Comparator& c, const fs::path& work, const fs::path& inputDir,
                               const std::vector<Input>& inputs) {
  ComparatorResult r;
  fs::path out = work / ("out." + c.name);
  fs::path err = work / ("err." + c.name);
  for (const Input& in : inputs) {
    double best = 0;
    for (int rep = 0; rep < o.repeat; ++rep) {
      RunResult run = runChild({c.path, "-9", "-c"}, work, (inputDir / in.name).string(), out.string(), err.string(),
                               o.timeoutSeconds);
      checkChild(run, c.name + " -9 on " + in.name, err);
      // The best time is chosen per file and then summed. If two files take 3 s and 1 s in the
      // first repeat and 2 s and 4 s in the second, the result is 2 + 1 = 3 s, less than either
      // full pass of 4 s or 6 s.
      if (rep == 0 || run.seconds < best) best = run.seconds;
      r.peakKiB = std::max(r.peakKiB, run.peakKiB);
    }
    // Each repeat truncates the output file, so this is the size from the last one.
    uint64_t n = fileSizeOrFail(out);
    r.bytes += n;
    r.seconds += best;
    r.perFile[in.name] = n;
  }
  removeTree(out);
  removeTree(err);
  return r;
}

// ---------------------------------------------------------------------------
// Reporting

std::string cpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Stops at the first matching line, as /proc/cpuinfo repeats it for each logical CPU. Where
    // the file or the line is absent the result is "unknown".
    if (line.compare(0, 10, "model name") == 0) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        size_t b = line.find_first_not_of(" \t", colon + 1);
        return b == std::string::npos ? "" : line.substr(b);
      }
    }
  }
  return "unknown";
}

std::string grouped(uint64_t v) {
  std::string s = std::to_string(v);
  // Commas go in from right to left, so an insertion doesn't shift the positions still to come.
  // For 1234567 they go in at 4 and then 1, giving 1,234,567; with three digits or fewer the loop
  // doesn't run.
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

double kibPerSecond(uint64_t bytes, double seconds) {
  // A time of zero gives 0 instead of a division by zero.
  return seconds > 0 ? static_cast<double>(bytes) / 1024.0 / seconds : 0.0;
}

// 1000 bytes packed into 250 give 8 * 250 / 1000 = 2 bits per byte. An empty input gives 0.
double bitsPerByte(uint64_t out, uint64_t in) { return in ? 8.0 * static_cast<double>(out) / static_cast<double>(in) : 0.0; }

void printHeader(const Options& o, const std::vector<Input>& inputs, uint64_t total) {
  struct utsname u;
  std::string system = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release + " " + u.machine : "unknown";
  std::printf("machine:  %s, %ld logical CPUs, %s\n", cpuModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN), system.c_str());
  std::printf("compiler: %s (this benchmark; tolvy is built by the same build)\n", __VERSION__);
  std::printf("tolvy:    %s\n", o.tolvy.c_str());
  std::string what;
  if (!o.files.empty()) {
    what = "files given on the command line";
  } else {
    for (const std::string& s : o.sets) what += (what.empty() ? "" : ", ") + s;
    what = o.corpusDir + ": " + what;
  }
  std::printf("inputs:   %zu files, %s bytes (%s)\n", inputs.size(), grouped(total).c_str(), what.c_str());
  std::printf("runs:     best of %d; speeds are of the original bytes; peak = largest resident set\n\n", o.repeat);
}

}  // namespace

// Prepares everything before the first measurement: options, signal handlers, binary, input list,
// then the scratch copies. After that come the level table, the other compressors and the per-file
// table, which reuses the compressors' results. Errors leave through fail(), so a normal return
// means that the round trips matched.
int run(int argc, char** argv) {
  Options o = parseOptions(argc, argv);
  installSignalHandlers();
  gScratch.keep = o.keep;

  if (o.tolvy.empty()) fail("no tolvy binary configured; pass --tolvy PATH");
  {
    // The children change their working directory before exec, so a relative path to the binary
    // would no longer lead to it.
    std::error_code ec;
    fs::path abs = fs::absolute(o.tolvy, ec);
    if (!ec) o.tolvy = abs.string();
  }
  if (access(o.tolvy.c_str(), X_OK) != 0 || !fs::is_regular_file(o.tolvy))
    fail("tolvy binary not found or not executable: " + o.tolvy + " (build the 'tolvy' target or pass --tolvy PATH)");

  std::vector<Input> inputs = collectInputs(o);
  uint64_t total = 0;
  for (const Input& in : inputs) total += in.size;

  // Scratch directory: in/ holds the copies; every round trip gets its own
  // archive and extraction directory beside it.
  std::string templ = (fs::path(o.scratchBase) / "tolvy-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place and therefore needs a writable, null-terminated
  // buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) fail("cannot create a scratch directory in " + o.scratchBase + ": " + std::strerror(errno));
  // Recorded at once, so that any fail() from here on removes the directory.
  gScratch.root = fs::path(buf.data());
  fs::path work = gScratch.root;
  fs::path inputDir = work / "in";
  makeDirectory(inputDir);
  for (Input& in : inputs) {
    std::error_code ec;
    // With copy_options::none an existing target is an error; flatName has made the names unique,
    // so none should occur.
    fs::copy_file(in.source, inputDir / in.name, fs::copy_options::none, ec);
    if (ec) fail("cannot copy " + in.source.string() + ": " + ec.message());
    in.size = fileSizeOrFail(inputDir / in.name);  // the copy is what is measured
    // No child runs during the copying, so a signal would go unnoticed until the first one without
    // this check.
    checkInterrupted();
  }
  // Summed anew from the copies, since their sizes may differ from those listed if a source
  // changed in between.
  total = 0;
  for (const Input& in : inputs) total += in.size;

  printHeader(o, inputs, total);
  std::vector<const Input*> all;
  // Points into inputs, which must not grow or be reordered from here on.
  for (const Input& in : inputs) all.push_back(&in);

  std::printf("%-8s %13s %13s %7s %11s %11s %9s %9s\n", "level", "input bytes", "archive", "bpb", "comp KB/s",
              "decomp KB/s", "comp MB", "decomp MB");
  std::fflush(stdout);
  for (int level : o.levels) {
    RoundTrip best;
    long peakC = 0, peakD = 0;
    for (int rep = 0; rep < o.repeat; ++rep) {
      RoundTrip rt = roundTrip(o, work, inputDir, all, level, std::to_string(level));
      if (rep == 0) {
        best = rt;
      } else {
        // Repeats are meant to differ in time alone. A different size for the same input and level
        // means the output isn't reproducible, and one figure in the table couldn't stand for all
        // runs.
        if (rt.archiveBytes != best.archiveBytes)
          fail("level " + std::to_string(level) + ": the archive size changed between runs (" +
               std::to_string(best.archiveBytes) + " then " + std::to_string(rt.archiveBytes) + ")");
        // The best compression and the best extraction are picked separately and may come from
        // different repeats: 2.0 s and 1.0 s, then 1.8 s and 1.2 s, are shown as 1.8 s and 1.0 s.
        // Peaks go the other way and keep the largest.
        if (rt.compress.seconds < best.compress.seconds) best.compress = rt.compress;
        if (rt.extract.seconds < best.extract.seconds) best.extract = rt.extract;
      }
      peakC = std::max(peakC, rt.compress.peakKiB);
      peakD = std::max(peakD, rt.extract.peakKiB);
    }
    std::printf("%-8d %13s %13s %7.3f %11.1f %11.1f %9.1f %9.1f\n", level, grouped(total).c_str(),
                grouped(best.archiveBytes).c_str(), bitsPerByte(best.archiveBytes, total),
                kibPerSecond(total, best.compress.seconds), kibPerSecond(total, best.extract.seconds), peakC / 1024.0,
                peakD / 1024.0);
    std::fflush(stdout);
  }

  std::vector<Comparator> comparators;
  std::map<std::string, ComparatorResult> compared;
  if (o.compare) {
    for (const char* name : {"gzip", "bzip2", "xz"}) {
      // A compressor that isn't installed is left out without an error, and its column in the
      // per-file table disappears with it.
      std::string p = findOnPath(name);
      if (!p.empty()) comparators.push_back({name, p});
    }
    for (const Comparator& c : comparators) {
      ComparatorResult r = runComparator(o, c, work, inputDir, inputs);
      std::printf("%-8s %13s %13s %7.3f %11.1f %11s %9.1f %9s\n", (c.name + " -9").c_str(), grouped(total).c_str(),
                  grouped(r.bytes).c_str(), bitsPerByte(r.bytes, total), kibPerSecond(total, r.seconds), "-",
                  r.peakKiB / 1024.0, "-");
      std::fflush(stdout);
      // Kept for the per-file table, which can then print these sizes without running the
      // compressors again.
      compared[c.name] = r;
    }
    if (!comparators.empty()) std::printf("(gzip, bzip2, xz: each file compressed on its own, sizes summed)\n");
  }

  if (o.perFile) {
    std::printf("\nper file (each file in an archive of its own; bytes, and bits per byte in brackets)\n");
    std::printf("%-16s %11s", "file", "input");
    for (int level : o.levels) std::printf(" %21s", ("level " + std::to_string(level)).c_str());
    for (const Comparator& c : comparators) std::printf(" %21s", (c.name + " -9").c_str());
    std::printf("\n");
    // Runs parallel to o.levels by index, so a level given twice keeps two separate sums.
    std::vector<uint64_t> sums(o.levels.size(), 0);
    for (const Input& in : inputs) {
      std::printf("%-16s %11s", in.name.c_str(), grouped(in.size).c_str());
      std::fflush(stdout);
      for (size_t li = 0; li < o.levels.size(); ++li) {
        Options single = o;
        single.repeat = 1;
        // The single entry points to the loop's current input, and every file is round-tripped and
        // checked here as well.
        RoundTrip rt = roundTrip(single, work, inputDir, {&in}, o.levels[li], "file");
        sums[li] += rt.archiveBytes;
        std::printf(" %11s (%7.3f)", grouped(rt.archiveBytes).c_str(), bitsPerByte(rt.archiveBytes, in.size));
        std::fflush(stdout);
      }
      for (const Comparator& c : comparators) {
        uint64_t n = compared[c.name].perFile[in.name];
        std::printf(" %11s (%7.3f)", grouped(n).c_str(), bitsPerByte(n, in.size));
      }
      std::printf("\n");
    }
    std::printf("%-16s %11s", "total", grouped(total).c_str());
    // The total's bits per byte come from the summed sizes, so large files weigh more than in an
    // average of the column above.
    for (size_t li = 0; li < o.levels.size(); ++li)
      std::printf(" %11s (%7.3f)", grouped(sums[li]).c_str(), bitsPerByte(sums[li], total));
    for (const Comparator& c : comparators)
      std::printf(" %11s (%7.3f)", grouped(compared[c.name].bytes).c_str(), bitsPerByte(compared[c.name].bytes, total));
    std::printf("\n");
  }
  // Removes the directory, or prints its path with --keep, before the normal return; the
  // destructor then finds root empty.
  gScratch.removeNow();
  return 0;
}

}  // namespace bench
}  // namespace tolvy

int main(int argc, char** argv) { return tolvy::bench::run(argc, argv); }
