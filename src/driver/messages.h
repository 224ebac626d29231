// Where a stream's messages go: the per-file lines (standard output) and
// the problems (standard error). A stream coded alone writes them as they
// come, after clearing the progress line and flushing standard output
// before standard error so that the two keep their order on a terminal. A
// segment coded on a thread of its own keeps them, in order, and the run
// writes them out when the segment's turn comes (release), so the output
// of a run is the same whatever thread finishes first.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace tolvy {

// "tolvy: NAME: WHY" and a line end (the name as displayName shows it).
std::string problemLine(const std::string& name, const std::string& why);

class Messages {
 public:
  enum class Mode { kDirect, kKept };
  explicit Messages(Mode mode = Mode::kDirect) : mode_(mode) {}

  // printf-style, to standard output.
  void out(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // printf-style, to standard error.
  void err(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "tolvy: NAME: WHY" on standard error (the name as displayName shows it).
  void problem(const std::string& name, const std::string& why);

  // Kept mode: writes what was kept, in order, and forgets it.
  void release();

 private:
  void add(bool error, std::string text);
  Mode mode_;
  std::vector<std::pair<bool, std::string>> kept_;  // (standard error, text)
};

}  // namespace tolvy
