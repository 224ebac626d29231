// Stdio streams over a range of an open file, read and written with pread
// and pwrite, so that several of them (on several threads) can use one
// descriptor at once without sharing a file position. They read a
// segment of a segmented archive as if it were an archive of its own, a
// part of a file as if it were the whole file, and write a part of a file
// at its offset. Closing the stream leaves the descriptor open.
#pragma once
#include <cstdint>
#include <cstdio>

namespace tolvy {

// The bytes [offset, offset + length) of fd: reads end there (EOF), and
// fseek/ftell/rewind work within the range (position 0 is offset).
// Null when the stream cannot be made.
FILE* openRangeReader(int fd, int64_t offset, int64_t length);

// Writes go to fd from offset on, in order; the stream cannot seek.
FILE* openRangeWriter(int fd, int64_t offset);

}  // namespace tolvy
