// Helpers for the tests that run the tolvy program against damaged archives
// and faults: bounded runs, snapshots of a directory tree to prove that
// nothing outside the expected places changed, and output checks.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace tolvy_test {

using Bytes = std::vector<uint8_t>;

// The program's command line, every argument quoted.
std::string tolvyCommand(const std::vector<std::string>& args);

// Runs the program in dir under `timeout` (seconds) and a file size limit
// of fileLimitBlocks (64 MiB by default), so that a decoder that runs away
// on a wild size ends by itself. status is 124 when the run timed out,
// above 128 when a signal ended it, 86 or 87 when a sanitizer reported (see
// the Makefile).
RunResult runBounded(const std::string& dir, const std::vector<std::string>& args, int seconds,
                     const std::string& input = "", long fileLimitBlocks = 131072);

// What the tests that run the program accept as its exit status.
inline bool isProgramStatus(int status) { return status == 0 || status == 1; }
std::string describeStatus(int status);

// One entry of a directory tree, compared as a whole.
struct TreeEntry {
  char type = '?';   // 'f' file, 'd' directory, 'l' symbolic link, '?' other
  std::string data;  // a file's bytes or a link's target
  unsigned mode = 0;
  bool operator==(const TreeEntry& o) const { return type == o.type && data == o.data && mode == o.mode; }
  bool operator!=(const TreeEntry& o) const { return !(*this == o); }
};
// Paths relative to the root ("a", "a/b"), without following links.
using Tree = std::map<std::string, TreeEntry>;
Tree snapshot(const std::string& root);

// Paths in the tree whose last component holds ".tolvy-": the program's
// temporaries, which a finished run must not leave.
std::vector<std::string> temporaries(const Tree& tree);

// The bytes of s a name must not put on a terminal: control bytes other
// than LF, TAB (the list lines' own) and BS (the progress counter), and
// DEL; described for a failure message, "" when there are none.
std::string rawControlBytes(const std::string& s);

// The built-in dictionary, byte for byte as the program writes it.
const Bytes& builtInDictionary();

// A text of English-like prose and a binary of mixed bytes, n bytes each.
std::string proseText(size_t n, uint32_t seed);
std::string binaryData(size_t n, uint32_t seed);

}  // namespace tolvy_test
