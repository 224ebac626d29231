// The program's command line. The format's own is
//   tolvy [-LEVEL] ARCHIVE [FILE...]
// with the mode chosen by whether ARCHIVE exists, and it keeps meaning what
// it means for every case it defines. Around it, in the conventions of tar,
// xz and zstd:
// - GNU-style long options (--name, --name=VALUE, --name VALUE) anywhere up
//   to "--"; "--" ends them. After "--" the format's command line holds as
//   it is (a first argument that begins with "-" is its level option),
//   unless the archive name stood before it.
// - A level option is one dash and one digit, once. Any other argument
//   that begins with a dash before "--" is an error pointing to --help
//   (but "-" alone, standard input or output, and -h and -V, the short
//   forms of --help and --version).
// - The modes --create, --extract, --list and --test say what the user
//   wants instead of leaving it to the archive's existence; every option
//   that applies to one mode only is refused in another.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tolvy {

enum class Mode { kImplicit, kCreate, kExtract, kList, kTest, kSplitSegments };

struct Options {
  bool help = false;
  bool version = false;
  Mode mode = Mode::kImplicit;  // --create, --extract, --list, --test
  char level = 0;               // '0'..'9' from -N, 0 when none was given
  bool quiet = false;      // --quiet: no progress, no prompt, no per-file lines
  bool progress = false;   // --progress: the progress line even off a terminal
  bool checksums = false;  // --checksums: an xxh3 field in each list line
  bool attributes = false;  // --attributes: mode and mtime fields
  bool adaptive = false;    // --adaptive: each file's transform by its content
  bool force = false;         // --force: replace existing files
  bool skipExisting = false;  // --skip-existing: leave existing files alone
  bool wildcards = false;     // --wildcards: member names are patterns
  bool toStdout = false;      // --stdout: extract to standard output
  bool verbose = false;       // --verbose: --list shows every stored field
  bool json = false;          // --json: --list as one JSON object a member
  // --threads=N: when creating, N > 1 writes a segmented archive (0: one
  // segment per available core); when reading, segments decoded at once.
  // -1 when not given.
  int threads = -1;
  int64_t memory = -1;  // --memory=SIZE: bytes the streams may take at once
  std::vector<std::string> excludes;  // --exclude=PATTERN, repeatable
  std::string directory;  // --directory: extract, compare or read names there
  std::string stdinName = "stdin";  // --stdin-name: stored name of "-"
  bool stdinNameGiven = false;
  // The format's command line without its level option: the archive name
  // and the file (or member) names.
  std::vector<std::string> arguments;
  // The archive name was the first argument, and "-" (the format's
  // "Bad option -" case when no mode says what "-" is).
  bool firstArgumentIsDash = false;
};

// Parses argv. Returns false after printing a message on standard error
// for an unknown option, a missing value, a level option that is not one,
// or a combination that contradicts itself. Whether an option fits the
// mode of an archive that may or may not exist is checked by checkMode.
bool parseOptions(int argc, char** argv, Options& options);

// Once the mode is known (creating: true; reading an archive: false), the
// options that apply to the other mode only are refused: false after a
// message naming the option.
bool checkOptionsForMode(const Options& options, bool creating, const std::string& archiveName);

// The Unix usage text that --help prints.
void printHelp();
// "tolvy X.Y.Z", the project's version.
const char* versionText();

}  // namespace tolvy
