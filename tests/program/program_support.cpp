/*
 * Runs the program under test from a quoted shell command, with limits on time and file size, and
 * turns what it leaves behind into values a test can compare. A directory tree becomes a map from
 * relative path to type, permissions and content, so two snapshots taken around a run show a
 * change with one comparison. The text and binary generators draw straight from a seeded mt19937,
 * whose sequence the C++ standard fixes, so the same size and seed give the same input again.
 */
#include "program_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

namespace tolvy_test {

std::string tolvyCommand(const std::vector<std::string>& args) {
  std::string cmd = shellQuote(tolvyBinary());
  for (const std::string& a : args) cmd += " " + shellQuote(a);
  return cmd;
}

// The limit is set in the shell that then starts timeout, so the program inherits it. With -k 5, a
// program that outlives the first signal is killed five seconds later.
RunResult runBounded(const std::string& dir, const std::vector<std::string>& args, int seconds,
                     const std::string& input, long fileLimitBlocks) {
  // ulimit -f counts 512-byte blocks in dash and 1024-byte ones in bash:
  // 131072 is 64 or 128 MiB, far above any file of these tests.
  return run("ulimit -f " + std::to_string(fileLimitBlocks) + "; timeout -k 5 " + std::to_string(seconds) + " " +
                 tolvyCommand(args),
             dir, input);
}

// The exact codes are tested before the signal range; 139, for example, gives signal 11.
std::string describeStatus(int status) {
  if (status == 124) return "timed out";
  if (status == 86) return "exit 86 (AddressSanitizer report)";
  if (status == 87) return "exit 87 (UBSan report)";
  if (status > 128) return "killed by signal " + std::to_string(status - 128);
  return "exit " + std::to_string(status);
}

// Depth first, with rel empty at the root. A directory that cannot be opened adds no children,
// though its own entry is already in the tree.
static void walk(const std::string& root, const std::string& rel, Tree& tree) {
  const std::string full = rel.empty() ? root : root + "/" + rel;
  DIR* d = opendir(full.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = rel.empty() ? name : rel + "/" + name;
    const std::string abs = root + "/" + path;
    struct stat st;
    // lstat describes a link itself, so a link to a directory is never descended into and cannot
    // cause a loop.
    if (lstat(abs.c_str(), &st) != 0) continue;
    TreeEntry entry;
    entry.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
      entry.type = 'f';
      const Bytes b = readFile(abs);
      entry.data.assign(b.begin(), b.end());
    } else if (S_ISDIR(st.st_mode)) {
      entry.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      entry.type = 'l';
      char target[4096];
      const ssize_t n = readlink(abs.c_str(), target, sizeof target);
      // readlink writes no terminating zero, so the length must come from n.
      if (n > 0) entry.data.assign(target, static_cast<size_t>(n));
    }
    tree[path] = entry;
    if (entry.type == 'd') walk(root, path, tree);
  }
  closedir(d);
}

Tree snapshot(const std::string& root) {
  Tree tree;
  walk(root, "", tree);
  return tree;
}

std::vector<std::string> temporaries(const Tree& tree) {
  std::vector<std::string> found;
  for (const auto& e : tree) {
    const size_t slash = e.first.rfind('/');
    const std::string last = slash == std::string::npos ? e.first : e.first.substr(slash + 1);
    if (last.find(".tolvy-") != std::string::npos) found.push_back(e.first);
  }
  return found;
}

std::string rawControlBytes(const std::string& s) {
  std::string found;
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that bytes from 128 up, as in UTF-8 names, do not turn negative and count as
    // below 32.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c < 32 && c != '\n' && c != '\t' && c != '\b') || c == 127) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "byte %u at %zu; ", c, i);
      found += buf;
      if (found.size() > 200) break;
    }
  }
  return found;
}

const Bytes& builtInDictionary() {
  static const Bytes bytes = readFile(std::string(TOLVY_SOURCE_DIR) + "/data/builtin_dictionary.dic");
  return bytes;
}

std::string proseText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the",   "cat",  "sat",   "on",    "a",     "mat",   "and",
                                       "it",    "was",  "not",   "happy", "over",  "there", "where",
                                       "would", "have", "been",  "for",   "day",   "night", "house",
                                       "water", "under", "river", "with",  "story", "people"};
  std::mt19937 rng(seed);
  std::string t;
  bool capital = true;
  while (t.size() < n) {
    std::string w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    if (capital) w[0] = static_cast<char>(w[0] - 32);
    t += w;
    const unsigned r = rng() % 12;
    capital = r == 0;
    t += r == 0 ? ".\n" : r == 1 ? ", " : " ";
  }
  // The last word or separator may overshoot n; the cut makes the length exact.
  t.resize(n);
  return t;
}

std::string binaryData(size_t n, uint32_t seed) {
  // Runs, counters and noise: some of it compressible, none of it text.
  std::mt19937 rng(seed);
  std::string b;
  while (b.size() < n) {
    const unsigned kind = rng() % 3;
    const size_t len = 8 + rng() % 64;
    // The counter wraps at 256: i = 37 gives 259, stored as 3.
    for (size_t i = 0; i < len; ++i)
      b += kind == 0 ? char(0) : kind == 1 ? char(i * 7) : char(rng());
  }
  b.resize(n);
  return b;
}

}  // namespace tolvy_test
