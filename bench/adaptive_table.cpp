// Measures transform choices and list orders: creates one archive in
// process through createArchive, with the transform of each file and the
// order of the list chosen here (the test-only hooks of CreateOptions), and
// prints its size. The tables of the README's --adaptive section come from
// it (bench/adaptive_tables.sh runs it over the sets).
//
//   adaptive_table LEVEL TRANSFORM ORDER ARCHIVE NAMES_FILE
//   adaptive_table LEVEL TRANSFORM ORDER ARCHIVE --name NAME
//
// LEVEL 0-9. NAMES_FILE holds one name a line, in the order given to the
// archiver (relative to the current directory); --name archives one file.
// TRANSFORM:
//   format    the format's choice (no --adaptive)
//   adaptive  --adaptive
//   0, 2, 4   that type forced on every file (verified, else 0)
//   map:FILE  lines "TYPE<TAB>NAME": that type for that name, else 0
// ORDER:
//   format    the format's order (orderFiles)
//   given     the order of NAMES_FILE
//   ext       by extension (the tail from the last '.' of the base name),
//             then as given
//   format-ext  the format's key, then by extension, then as given
//   type-ext  --adaptive's candidate type (text, x86, the rest), then by
//             extension, then as given
//   akey      the format's key with --adaptive's candidate type (text by
//             its dictionaries and mode flags, then x86, then the rest)
//   akey-ext  akey, then by extension
// Prints "bytes N" on standard error; the archiver's own lines go to
// standard output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "driver/archive_writer.h"
#include "driver/fatal_error.h"
#include "driver/file_list.h"
#include "driver/transforms/transform_factory.h"
#include "platform/platform.h"
#include "wrt/wrt_engine.h"

namespace {

std::string extensionOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return name.substr(dot);
}

// Stable sort of names by key(name).
template <class Key>
std::vector<std::string> sortedBy(const std::vector<std::string>& names, Key key) {
  std::vector<std::pair<decltype(key(names[0])), size_t>> keyed;
  for (size_t i = 0; i < names.size(); ++i) keyed.emplace_back(key(names[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& k : keyed) out.push_back(names[k.second]);
  return out;
}

// The orders below detect each file again, in a text engine of their own.
tolvy::WrtEngine& keyEngine() {
  static tolvy::WrtEngine engine;
  return engine;
}

int32_t formatKey(const std::string& name) {
  const int type = tolvy::detectType(keyEngine(), name);
  const tolvy::DetectionResult& d = keyEngine().detection();
  return tolvy::orderKey(d.chosenDictionary, type, d.chosenShortDictionary, d.modeFlags);
}

int32_t adaptiveKey(const std::string& name) {
  const int type = tolvy::detectCandidateType(keyEngine(), name);
  if (type != tolvy::kTextType) return tolvy::orderKey(0, type, 0, 0);
  const tolvy::DetectionResult& d = keyEngine().detection();
  return tolvy::orderKey(d.chosenDictionary, type, d.chosenShortDictionary, d.modeFlags);
}

int kindRank(int type) { return type == tolvy::kTextType ? 0 : type == tolvy::kCallAddressType ? 1 : 2; }

}  // namespace

int main(int argc, char** argv) {
  const bool single = argc == 7 && std::string(argv[5]) == "--name";
  if (argc != 6 && !single) {
    std::fprintf(stderr, "usage: adaptive_table LEVEL TRANSFORM ORDER ARCHIVE NAMES_FILE|--name NAME\n");
    return 2;
  }
  const std::string transform = argv[2], order = argv[3], archive = argv[4];
  std::vector<std::string> names;
  if (single) {
    names.push_back(argv[6]);
  } else {
    std::ifstream in(argv[5]);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) names.push_back(line);
  }
  if (names.empty()) {
    std::fprintf(stderr, "adaptive_table: no names in %s\n", argv[5]);
    return 2;
  }
  std::map<std::string, int> typeMap;
  tolvy::CreateOptions options;
  options.levelChar = argv[1][0];
  options.names = names;
  options.quiet = true;
  options.startTime = tolvy::platform::milliseconds();
  if (transform == "adaptive") {
    options.adaptive = true;
  } else if (transform == "0" || transform == "2" || transform == "4") {
    const int forced = std::atoi(transform.c_str());
    options.forceType = [forced](const std::string&) { return forced; };
  } else if (transform.compare(0, 4, "map:") == 0) {
    std::ifstream in(transform.substr(4));
    for (std::string line; std::getline(in, line);) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) typeMap[line.substr(tab + 1)] = std::atoi(line.c_str());
    }
    options.forceType = [&typeMap](const std::string& name) {
      const auto it = typeMap.find(name);
      return it == typeMap.end() ? tolvy::kIdentityType : it->second;
    };
  } else if (transform != "format") {
    std::fprintf(stderr, "adaptive_table: unknown transform %s\n", transform.c_str());
    return 2;
  }
  if (order == "given") {
    options.orderNames = [](const std::vector<std::string>& n) { return n; };
  } else if (order == "ext") {
    options.orderNames = [](const std::vector<std::string>& n) { return sortedBy(n, extensionOf); };
  } else if (order == "format-ext") {
    options.orderNames = [](const std::vector<std::string>& n) {
      return sortedBy(n, [](const std::string& s) { return std::make_pair(formatKey(s), extensionOf(s)); });
    };
  } else if (order == "type-ext") {
    options.orderNames = [](const std::vector<std::string>& n) {
      return sortedBy(n, [](const std::string& s) {
        return std::make_pair(kindRank(tolvy::detectCandidateType(keyEngine(), s)), extensionOf(s));
      });
    };
  } else if (order == "akey") {
    options.orderNames = [](const std::vector<std::string>& n) { return sortedBy(n, adaptiveKey); };
  } else if (order == "akey-ext") {
    options.orderNames = [](const std::vector<std::string>& n) {
      return sortedBy(n, [](const std::string& s) { return std::make_pair(adaptiveKey(s), extensionOf(s)); });
    };
  } else if (order != "format") {
    std::fprintf(stderr, "adaptive_table: unknown order %s\n", order.c_str());
    return 2;
  }
  try {
    tolvy::createArchive(archive, options);
  } catch (const tolvy::FatalError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fflush(stdout);
  FILE* f = std::fopen(archive.c_str(), "rb");
  if (!f) return 1;
  std::fseek(f, 0, SEEK_END);
  std::fprintf(stderr, "bytes %ld\n", std::ftell(f));
  std::fclose(f);
  return 0;
}
