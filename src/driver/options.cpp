/*
 * Turns the command line into an Options value and refuses what does not fit together.
 * parseOptions walks argv itself, giving one long option at a time to getopt_long and reading
 * levels, -h and -V by hand, which keeps the strict level syntax and the meaning of "--" under its
 * control. Whether an option suits the mode may depend on the archive's existence, so
 * checkOptionsForMode comes later, with the filled Options and the mode settled. Errors are
 * printed on standard error and come back as false. Parsing uses getopt's global variables, so two
 * threads must not parse at once.
 */
#include "driver/options.h"

#include <getopt.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/size_argument.h"

#ifndef TOLVY_VERSION
// A build that defines this must give a quoted string literal, because versionText joins it to
// another literal.
#define TOLVY_VERSION "0.0.0"
#endif

namespace tolvy {

namespace {

// The ids start above any character value, so none can be mistaken for the '?' and ':' that
// getopt_long returns on errors.
enum OptionId {
  kHelp = 1000,
  kVersion,
  kCreate,
  kExtract,
  kList,
  kTest,
  kQuiet,
  kProgress,
  kDirectory,
  kChecksums,
  kAttributes,
  kAdaptive,
  kForce,
  kSkipExisting,
  kWildcards,
  kExclude,
  kStdout,
  kStdinName,
  kVerbose,
  kJson,
  kThreads,
  kMemory,
  kSplitSegments,
};

// The all-null entry must stay last: it ends the table both for getopt_long and for the search in
// takeLongOption.
const struct option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"create", no_argument, nullptr, kCreate},
    {"extract", no_argument, nullptr, kExtract},
    {"list", no_argument, nullptr, kList},
    {"test", no_argument, nullptr, kTest},
    {"quiet", no_argument, nullptr, kQuiet},
    {"progress", no_argument, nullptr, kProgress},
    {"directory", required_argument, nullptr, kDirectory},
    {"checksums", no_argument, nullptr, kChecksums},
    {"attributes", no_argument, nullptr, kAttributes},
    {"adaptive", no_argument, nullptr, kAdaptive},
    {"force", no_argument, nullptr, kForce},
    {"skip-existing", no_argument, nullptr, kSkipExisting},
    {"wildcards", no_argument, nullptr, kWildcards},
    {"exclude", required_argument, nullptr, kExclude},
    {"stdout", no_argument, nullptr, kStdout},
    {"stdin-name", required_argument, nullptr, kStdinName},
    {"verbose", no_argument, nullptr, kVerbose},
    {"json", no_argument, nullptr, kJson},
    {"threads", required_argument, nullptr, kThreads},
    {"memory", required_argument, nullptr, kMemory},
    {"split-segments", no_argument, nullptr, kSplitSegments},
    {nullptr, 0, nullptr, 0},
};

const char kHelpHint[] = "Try 'tolvy --help' for more information.\n";

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::kCreate: return "--create";
    case Mode::kExtract: return "--extract";
    case Mode::kList: return "--list";
    case Mode::kTest: return "--test";
    case Mode::kSplitSegments: return "--split-segments";
    case Mode::kImplicit: break;
  }
  return "";
}

// Returns false so that a caller can print the message and give up in one return statement.
bool fail(const std::string& message) {
  std::fprintf(stderr, "tolvy: %s\n%s", message.c_str(), kHelpHint);
  return false;
}

// A level option as the format reads it: its second character must be a
// digit, else "Bad option -%c" with that character (a blank for a control
// byte, a byte of 128 or more, or the end). Unlike the format, nothing may
// follow the digit: "-10" or "-5x" would silently mean another level.
bool takeLevel(const char* arg, Options& options) {
  // Unsigned, so that bytes of 128 and more do not turn negative and pass for control bytes. For a
  // lone "-" this reads the terminator, which is refused below as no digit.
  const unsigned char c = static_cast<unsigned char>(arg[1]);
  if (c < '0' || c > '9') {
    std::fprintf(stderr, "Bad option -%c (use -0 to -9)\n%s", (c < 32 || c >= 128) ? ' ' : c, kHelpHint);
    return false;
  }
  if (arg[2] != 0)
    return fail(std::string(arg) + ": not a level: a level is one dash and one digit, -0 to -9");
  // The level is kept as a character, so -0 is stored as '0' and stays distinct from 0, no level
  // given. Repeating the same level is refused too.
  if (options.level != 0) return fail(std::string(arg) + ": a level is given twice");
  options.level = static_cast<char>(c);
  return true;
}

// Naming the same mode twice is accepted; only two different modes contradict each other.
bool setMode(Options& options, Mode mode) {
  if (options.mode != Mode::kImplicit && options.mode != mode)
    return fail(std::string(modeName(options.mode)) + " and " + modeName(mode) + " cannot be given together");
  options.mode = mode;
  return true;
}

// Handles the long option at argv[index]; returns false after a message.
bool takeLongOption(int argc, char** argv, int& index, Options& options) {
  // Points getopt at this one argument; the walk in parseOptions, not getopt, decides what is
  // looked at next.
  optind = index;
  // The "+" keeps getopt from reordering argv, which would invalidate the caller's index; the ":"
  // makes a missing value return ':' instead of '?'. A separate value is taken even when it begins
  // with a dash: "--directory --list" reads from a directory named "--list".
  const int id = getopt_long(argc, argv, "+:", kLongOptions, nullptr);
  const char* arg = argv[index];
  // Moves the caller past what was consumed: one argument for "--exclude=x", two for "--exclude
  // x". The option's own text was saved in arg first, for the error message.
  index = optind;
  switch (id) {
    case kHelp: options.help = true; return true;
    case kVersion: options.version = true; return true;
    case kCreate: return setMode(options, Mode::kCreate);
    case kExtract: return setMode(options, Mode::kExtract);
    case kList: return setMode(options, Mode::kList);
    case kTest: return setMode(options, Mode::kTest);
    case kQuiet: options.quiet = true; return true;
    case kProgress: options.progress = true; return true;
    // A repeated --directory replaces the earlier value, whereas --exclude below adds to a list.
    case kDirectory: options.directory = optarg; return true;
    case kChecksums: options.checksums = true; return true;
    case kAttributes: options.attributes = true; return true;
    case kAdaptive: options.adaptive = true; return true;
    case kForce: options.force = true; return true;
    case kSkipExisting: options.skipExisting = true; return true;
    case kWildcards: options.wildcards = true; return true;
    case kExclude: options.excludes.emplace_back(optarg); return true;
    case kStdout: options.toStdout = true; return true;
    case kStdinName:
      options.stdinName = optarg;
      options.stdinNameGiven = true;
      return true;
    case kVerbose: options.verbose = true; return true;
    case kJson: options.json = true; return true;
    case kThreads: {
      char* end = nullptr;
      // strtol sets errno on overflow but does not clear it on success, so an old error would
      // refuse a good number.
      errno = 0;
      const long n = std::strtol(optarg, &end, 10);
      // An empty value parses as 0 with nothing left over, hence its own test; "4x" stops at the
      // 'x' and is refused. Negative numbers are refused because -1 in Options means not given,
      // and the upper limit keeps the cast to int lossless.
      if (!*optarg || *end || errno || n < 0 || n > 1024)
        return fail(std::string("--threads=") + optarg + ": not a number of threads (0 to 1024; 0: one per core)");
      options.threads = static_cast<int>(n);
      return true;
    }
    case kMemory:
      if (!parseSizeArgument(optarg, options.memory))
        return fail(std::string("--memory=") + optarg + ": not a size (such as 512M or 4G)");
      return true;
    case kSplitSegments: return setMode(options, Mode::kSplitSegments);
    default: {
      // A value given to an option that takes none reads as unknown to
      // getopt; say what is wrong.
      const char* eq = std::strchr(arg, '=');
      // For "--quiet=1" the text between the dashes and the "=" is "quiet", which is in the table,
      // so the message says it takes no value. Without an "=" the loop does not run.
      bool known = false;
      for (const option* o = kLongOptions; eq && o->name; ++o)
        known = known || std::string(arg + 2, static_cast<size_t>(eq - arg - 2)) == o->name;
      std::fprintf(stderr, "tolvy: %s: %s (see tolvy --help)\n", arg,
                   id == ':' ? "this option needs a value"
                   : known   ? "this option takes no value"
                             : "unknown option");
      return false;
    }
  }
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options) {
  // Starts from the defaults, so nothing from an earlier parse of the same object survives.
  options = Options();
  optind = 0;  // a fresh start of getopt's state for every run
  opterr = 0;
  int next = 1;
  bool endOfOptions = false;
  while (next < argc) {
    const char* arg = argv[next];
    // Must come before the prefix test below, which "--" would also pass.
    if (std::strcmp(arg, "--") == 0) {
      ++next;
      endOfOptions = true;
      break;
    }
    if (std::strncmp(arg, "--", 2) == 0) {
      // No step forward here: takeLongOption has already moved next past the option and its value.
      if (!takeLongOption(argc, argv, next, options)) return false;
      continue;
    }
    // A lone "-" falls through to the plain arguments, as does an empty string. -h and -V must
    // stand alone; "-hV" goes to takeLevel and is refused.
    if (arg[0] == '-' && arg[1] != 0) {
      if (std::strcmp(arg, "-h") == 0)
        options.help = true;
      else if (std::strcmp(arg, "-V") == 0)
        options.version = true;
      else if (!takeLevel(arg, options))
        return false;
      ++next;
      continue;
    }
    // Checked before the argument is stored, and only at position 1: in "tolvy --quiet -" the dash
    // is the archive name but the flag stays false.
    if (options.arguments.empty() && next == 1 && std::strcmp(arg, "-") == 0) options.firstArgumentIsDash = true;
    options.arguments.emplace_back(arg);
    ++next;
  }
  if (endOfOptions) {
    // The format's command line: a first argument that begins with "-" is
    // its level option.
    if (options.arguments.empty() && next < argc && argv[next][0] == '-') {
      // In "tolvy -- -5 -x a" the level is 5 and "-x" is the archive; in "tolvy x -- -5" the
      // archive is already known, so "-5" is a file name. A level given before "--" still counts,
      // so a second one here is refused.
      if (!takeLevel(argv[next], options)) return false;
      ++next;
    }
    // What remains is copied without looking at dashes; with nothing after "--" the range is
    // empty.
    options.arguments.insert(options.arguments.end(), argv + next, argv + argc);
  }
  // This pair conflicts in every mode, so it is refused here, before the mode is known.
  if (options.force && options.skipExisting) return fail("--force and --skip-existing cannot be given together");
  return true;
}

bool checkOptionsForMode(const Options& options, bool creating, const std::string& archiveName) {
  // Where the mode came from the archive's existence, the message says so.
  const std::string why = options.mode == Mode::kImplicit
                              ? archiveName + (creating ? " does not exist: " : " exists: ")
                              : std::string();
  // An implicit mode becomes extraction when the archive is read; creating takes precedence over
  // the stored mode.
  const Mode mode = creating ? Mode::kCreate : options.mode == Mode::kImplicit ? Mode::kExtract : options.mode;
  // One option's check: it is refused when given but not allowed, and name and where form the
  // message.
  struct Rule {
    bool given;
    const char* name;
    bool allowed;
    const char* where;
  };
  const bool extracting = mode == Mode::kExtract;
  // Built on every call but printed only when a level was given; the '0' merely keeps a null
  // character out of the string otherwise.
  const std::string level = std::string("a level (-") + (options.level ? options.level : '0') + ")";
  // Options missing from this table, such as --exclude, --quiet and --progress, pass in every
  // mode. A new option limited to some modes needs a row here. Threads and memory count as given
  // from 0 up, since their default is -1.
  const Rule rules[] = {
      {options.checksums, "--checksums", creating, "applies only when creating an archive"},
      {options.attributes, "--attributes", creating, "applies only when creating an archive"},
      {options.adaptive, "--adaptive", creating, "applies only when creating an archive"},
      {options.stdinNameGiven, "--stdin-name", creating, "applies only when creating an archive"},
      {options.force, "--force", extracting, "applies only when extracting"},
      {options.skipExisting, "--skip-existing", extracting, "applies only when extracting"},
      {options.wildcards, "--wildcards", !creating, "applies only to an existing archive's members"},
      {options.toStdout, "--stdout", extracting, "applies only when extracting"},
      {options.verbose, "--verbose", mode == Mode::kList, "applies only with --list"},
      {options.json, "--json", mode == Mode::kList, "applies only with --list"},
      {options.threads >= 0, "--threads", mode != Mode::kList && mode != Mode::kSplitSegments,
       "applies only when creating, extracting or testing"},
      {options.memory >= 0, "--memory", mode != Mode::kList && mode != Mode::kSplitSegments,
       "applies only when creating, extracting or testing"},
      {!options.directory.empty(), "--directory", creating || extracting,
       "applies only when creating or extracting"},
  };
  // The format reads an archive whatever level stands before its name (a
  // level is how it names an archive that begins with a dash), so a level
  // is not refused there; it is not silently dropped either.
  if (options.level != 0 && !creating)
    std::fprintf(stderr, "tolvy: note: %s%s is not used: levels apply only when creating an archive\n",
                 why.c_str(), level.c_str());
  // Only the first refused option in table order is reported. With an implicit mode and no file
  // "a", "tolvy --force a" gives "a does not exist: --force applies only when extracting".
  for (const Rule& r : rules)
    if (r.given && !r.allowed) {
      std::fprintf(stderr, "tolvy: %s%s %s\n%s", why.c_str(), r.name, r.where, kHelpHint);
      return false;
    }
  // Both sides are allowed when extracting, so the table lets this pair through and it needs its
  // own test.
  if (options.toStdout && (options.force || options.skipExisting))
    return fail("--stdout writes no file: --force and --skip-existing do not apply");
  return true;
}

// The text is itself the printf format, so a percent sign added to it must be doubled. It goes to
// standard output, unlike the error messages.
void printHelp() {
  std::printf(
      "Usage: tolvy [OPTION]... [-LEVEL] ARCHIVE [FILE]...\n"
      "A context-mixing file archiver.\n"
      "\n"
      "Without a mode, ARCHIVE is created from the FILEs when it does not exist (the\n"
      "names read one per line from standard input, up to an empty line, when none\n"
      "are given; a directory stands for the regular files under it), and read when\n"
      "it exists: every file in it (or each FILE named, a member) is extracted under\n"
      "its stored name, or compared with the file of that name where one exists.\n"
      "\n"
      "Modes:\n"
      "      --create       create ARCHIVE; refused when it exists\n"
      "      --extract      extract (or compare); refused when ARCHIVE does not exist\n"
      "      --list         show the level, each file's size, stored fields and name\n"
      "      --test         decode every file, write nothing; exit 0 only when sound\n"
      "      --split-segments  ARCHIVE DIR: write each segment of a segmented ARCHIVE\n"
      "                     into DIR as a plain archive that any reader takes\n"
      "Creating:\n"
      "  -0 ... -9          level: -0 codes nothing (the transforms still apply),\n"
      "                     -1 to -3 are fast, -4 (the default) to -9 smaller and\n"
      "                     slower, with more memory\n"
      "      --checksums    store each file's 64-bit XXH3 hash and a check of the\n"
      "                     list line itself; reading checks every stored hash\n"
      "      --attributes   store each file's permission bits and modification time;\n"
      "                     extraction restores them (the mode less the umask)\n"
      "      --adaptive     pick each file's transform by its content\n"
      "      --stdin-name=NAME  store the FILE \"-\" (standard input) as NAME (stdin)\n"
      "      --threads=N    N > 1: a segmented archive of about N independent\n"
      "                     streams, coded at once (0: one per core); tolvy reads\n"
      "                     it, other readers of the format refuse it\n"
      "Extracting:\n"
      "      --force        replace existing files (never writing through a link)\n"
      "      --skip-existing  leave existing files alone, uncompared\n"
      "      --stdout       write the files to standard output, in list order\n"
      "      --wildcards    the member names are shell patterns\n"
      "Listing:\n"
      "      --verbose      with --list: each file's mode, date and checksum\n"
      "      --json         with --list: one JSON object a file\n"
      "Any mode:\n"
      "      --directory=DIR  extract and compare in DIR; when creating, read the\n"
      "                     names in DIR and store them as given\n"
      "      --exclude=PATTERN  leave out names that match (repeatable)\n"
      "      --threads=N    reading: decode up to N segments at once (default: one\n"
      "                     per core)\n"
      "      --memory=SIZE  the memory all streams may take at once (512M, 4G)\n"
      "      --progress     show progress on standard error even off a terminal\n"
      "      --quiet        no progress, no prompt, no per-file lines\n"
      "  -h, --help         show this text and exit\n"
      "  -V, --version      show the version and exit\n"
      "      --             end of the options\n"
      "\n"
      "An ARCHIVE named \"-\" is standard output (--create) or input (the other modes).\n"
      "Exit status: 0 when everything succeeded, 1 when anything failed.\n"
      "Every run that creates or extracts also writes the built-in dictionary of the\n"
      "text transform to ./temp_QEMT_dict1.dic.\n");
}

// The two literals are joined at compile time, so the pointer stays valid for the whole run and
// must not be freed.
const char* versionText() { return "tolvy " TOLVY_VERSION; }

}  // namespace tolvy
