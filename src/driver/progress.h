// The console progress display of the per-file operations: while a file
// is coded, every 16,384 bytes of it the count, right-aligned in ten
// columns, then a blank and eleven backspaces back to where it began. It
// is shown only on a terminal, and not with --quiet: a log gets the
// per-file lines, not digits and backspaces.
#pragma once
#include <cstdint>

namespace tolvy {

// The display of one run, which owns it (in its StreamCoder); off unless
// the run switches it on.
struct Progress {
  bool on = false;
  // Shows position (bytes of the file done) when it is a multiple of 16,384.
  void show(int64_t position) const;
};

}  // namespace tolvy
