#include "driver/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifndef TOLVY_VERSION
#define TOLVY_VERSION "0.0.0"
#endif

namespace tolvy {

namespace {

enum OptionId { kHelp = 1000, kVersion, kList, kTest, kQuiet, kDirectory, kChecksums, kAttributes, kAdaptive };

const struct option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"list", no_argument, nullptr, kList},
    {"test", no_argument, nullptr, kTest},
    {"quiet", no_argument, nullptr, kQuiet},
    {"directory", required_argument, nullptr, kDirectory},
    {"checksums", no_argument, nullptr, kChecksums},
    {"attributes", no_argument, nullptr, kAttributes},
    {"adaptive", no_argument, nullptr, kAdaptive},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

bool parseOptions(int argc, char** argv, Options& options) {
  options = Options();
  // Long options only, and only before the format's command line: parsing
  // stops at the first argument that does not begin with "--" (a level
  // option such as -5 included), and after "--".
  optind = 0;  // a fresh start of getopt's state for every run
  opterr = 0;
  int next = 1;
  while (next < argc && std::strncmp(argv[next], "--", 2) == 0) {
    if (argv[next][2] == 0) {
      ++next;
      break;
    }
    optind = next;
    const int id = getopt_long(argc, argv, "+:", kLongOptions, nullptr);
    if (id == -1) break;
    switch (id) {
      case kHelp: options.help = true; break;
      case kVersion: options.version = true; break;
      case kList: options.list = true; break;
      case kTest: options.test = true; break;
      case kQuiet: options.quiet = true; break;
      case kDirectory: options.directory = optarg; break;
      case kChecksums: options.checksums = true; break;
      case kAttributes: options.attributes = true; break;
      case kAdaptive: options.adaptive = true; break;
      default: {
        // A value given to an option that takes none reads as unknown to
        // getopt; say what is wrong.
        const char* eq = std::strchr(argv[next], '=');
        bool known = false;
        for (const option* o = kLongOptions; eq && o->name; ++o)
          known = known || std::string(argv[next] + 2, static_cast<size_t>(eq - argv[next] - 2)) == o->name;
        std::fprintf(stderr, "tolvy: %s: %s (see tolvy --help)\n", argv[next],
                     id == ':' ? "this option needs a value"
                     : known   ? "this option takes no value"
                               : "unknown option");
        return false;
      }
    }
    next = optind;
  }
  options.arguments.assign(argv + next, argv + argc);
  if (options.list && options.test) {
    std::fprintf(stderr, "tolvy: --list and --test cannot be given together\n");
    return false;
  }
  if (options.adaptive && (options.list || options.test)) {
    std::fprintf(stderr, "tolvy: --adaptive applies only when creating an archive\n");
    return false;
  }
  return true;
}

void printHelp() {
  std::printf(
      "Usage: tolvy [OPTION]... [-LEVEL] ARCHIVE [FILE]...\n"
      "A context-mixing file archiver.\n"
      "\n"
      "When ARCHIVE does not exist, it is created from the FILEs (read one per line\n"
      "from standard input, up to an empty line, when none are given); a directory\n"
      "stands for the regular files under it. When ARCHIVE exists, every file in it\n"
      "is extracted under its stored name, or compared with the file of that name\n"
      "where one already exists (an existing file is never overwritten).\n"
      "\n"
      "  -0 ... -9          level when creating: -0 stores, -1 to -3 are fast,\n"
      "                     -4 (the default) to -9 are smaller and use more memory\n"
      "      --checksums    when creating, store each file's 64-bit XXH3 hash in its\n"
      "                     list line; extraction, comparison and --test check every\n"
      "                     stored hash\n"
      "      --attributes   when creating, store each file's permission bits and\n"
      "                     modification time; extraction restores them (the mode\n"
      "                     less the umask, no owner)\n"
      "      --adaptive     when creating, pick each file's transform by its content\n"
      "                     (x86 code, text, none), whatever its name\n"
      "      --list         show the level, each file's size, stored fields and name,\n"
      "                     and the totals\n"
      "      --test         decode every file as extraction does, write nothing;\n"
      "                     exit status 0 only when the whole archive is sound\n"
      "      --directory=DIR  extract and compare in DIR instead of the current directory\n"
      "      --quiet        no progress counter and no prompt for names\n"
      "      --help         show this text and exit\n"
      "      --version      show the version and exit\n"
      "      --             end of the options\n"
      "\n"
      "Exit status: 0 when everything succeeded, 1 when anything failed.\n"
      "Every run that creates or extracts also writes the built-in dictionary of the\n"
      "text transform to ./temp_QEMT_dict1.dic.\n");
}

const char* versionText() { return "tolvy " TOLVY_VERSION; }

}  // namespace tolvy
