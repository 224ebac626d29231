// The console progress display of the per-file operations.
#pragma once

namespace tolvy {

// Every 16,384 bytes the index, right-aligned in ten columns, then a blank
// and eleven backspaces back to where it began.
void showProgress(int i);

}  // namespace tolvy
