// The program's long options. The format's command line is
//   tolvy [-LEVEL] ARCHIVE [FILE...]
// and it stays exactly as it is; GNU-style long options (--name,
// --name=VALUE, --name VALUE) may stand before it, and "--" ends them.
// Without long options a run does what the format's command line says.
#pragma once
#include <string>
#include <vector>

namespace tolvy {

struct Options {
  bool help = false;
  bool version = false;
  bool list = false;   // --list: show the archive's list, decode nothing
  bool test = false;   // --test: decode every file, write nothing
  bool quiet = false;  // --quiet: no progress counter and no prompt
  bool checksums = false;   // --checksums: an xxh3 field in each list line
  bool attributes = false;  // --attributes: mode and mtime fields
  bool adaptive = false;  // --adaptive: each file's transform by its content
  std::string directory;  // --directory: extract and compare there
  // The format's command line after the long options.
  std::vector<std::string> arguments;
};

// Parses argv. Returns false after printing a message on standard error
// for an unknown option, a missing value or a conflicting combination.
bool parseOptions(int argc, char** argv, Options& options);

// The Unix usage text that --help prints.
void printHelp();
// "tolvy X.Y.Z", the project's version.
const char* versionText();

}  // namespace tolvy
