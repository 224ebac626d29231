// The progress line of a run, on standard error: which file of how many,
// the percentage of all the run's bytes, the speed and the time left, as
//   [3/10]  42%  1.3 MB/s  0:35 left
// redrawn in place at most ten times a second. It is shown while standard
// error is a terminal (or always with --progress; never with --quiet), and
// cleared before anything else is printed, so that a message or a
// per-file line never lands in the middle of it. Nothing of it reaches
// standard output: a log of the per-file lines stays clean.
//
// The line is the process's, as its standard error is: one line on one
// terminal, whatever runs or streams draw into it. So its state is the
// one process-wide state of the driver besides the signal handler's table
// of temporary files; a lock keeps it whole when streams are coded on
// several threads.
#pragma once
#include <cstdint>

namespace tolvy {

// Switches the display on or off for the run.
void enableProgress(bool on);

// A run of `files` files of `totalBytes` bytes in all begins.
void startProgress(int files, int64_t totalBytes);

// File `index` (0-based) begins; the files before it, bytesBefore bytes,
// are done.
void startProgressFile(int index, int64_t bytesBefore);

// The current file is at position (bytes of it done). Cheap: the clock is
// read only every 16,384 bytes.
void showProgress(int64_t position);

// For the threads that code or decode segments of one archive at once:
// their progress calls draw nothing, but add the bytes they pass to one
// count for the run, which the thread that waits for them draws
// (showSharedProgress).
void countProgressOnThisThread();

// Draws the line for segments coded at once: `done` segments of the
// run's `files` ended, the count of bytes of every thread so far (of the
// run's totalBytes, from startProgress).
void showSharedProgress(int done);

// Removes the progress line from the terminal, if it is shown; the next
// showProgress draws it again. Called before any other output.
void clearProgress();

}  // namespace tolvy
