// The console progress display of the per-file operations: while a file
// is coded, every 16,384 bytes of it the count, right-aligned in ten
// columns, then a blank and eleven backspaces back to where it began. It
// is shown only on a terminal, and not with --quiet: a log gets the
// per-file lines, not digits and backspaces.
#pragma once
#include <cstdint>

namespace tolvy {

// Switches the display on or off for the run.
void enableProgress(bool on);

// Shows position (bytes of the file done) when it is a multiple of 16,384.
void showProgress(int64_t position);

}  // namespace tolvy
