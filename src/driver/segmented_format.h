// The segmented container: several plain archives (segments), each an
// independent stream that a thread of its own codes and decodes, in one
// file that is written in one pass (to a pipe too):
//
//   tolvy segmented archive 1\r\n                      first line
//   segment I LENGTH HASH PARTS\r\n                     frame of segment I
//   part OFFSET LENGTH SIZE SUFFIX\tNAME\r\n            PARTS times
//   ... LENGTH bytes: a plain archive (header, list, 0x1A, stream)
//   (the next frame and segment, ...)
//   index COUNT\r\n                                     the index
//   segment I POSITION LENGTH HASH PARTS\r\n            COUNT times, each
//   part ... (as in the frame)                          with its part lines
//   end POSITION HASH\r\n                               last line
//
// Numbers are decimal, HASH the XXH3_64bits of the segment's bytes (or,
// on the last line, of the index from "index" up to "end") in 16
// lower-case hex digits; POSITION is where in the container the segment's
// bytes (or the index) begin. A part line says that the segment's member
// NAME + SUFFIX holds the bytes [OFFSET, OFFSET + LENGTH) of the file
// NAME, of SIZE bytes; NAME is the rest of the line, as in a list line.
// The first line does not begin with "tolvy -", so a reader of the plain
// format says "not a tolvy file" instead of reading part of it.
//
// A reader takes the index (found from the last line) when it holds
// together, else walks the frames from the start; either way a segment
// whose bytes do not hash to its HASH is damaged, and the others are
// sound.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tolvy {

extern const char kSegmentedHeader[];  // the first line, without CR LF

struct SegmentPart {
  int64_t offset = 0;  // in the file
  int64_t length = 0;
  int64_t fileSize = 0;
  std::string suffix;  // the member's name is file + suffix
  std::string file;
  std::string member() const { return file + suffix; }
};

struct SegmentRecord {
  int64_t position = 0;  // of its bytes in the container
  int64_t length = 0;
  uint64_t hash = 0;
  std::vector<SegmentPart> parts;
};

// The frame that precedes segment `index`.
std::string segmentFrame(int index, const SegmentRecord& segment);
// The index of all segments and the last line, for an index at position.
std::string segmentIndex(const std::vector<SegmentRecord>& segments, int64_t position);

// True when the file begins with the segmented container's first line
// (leaves the position at the start).
bool isSegmentedArchive(FILE* archive);

struct Container {
  std::vector<SegmentRecord> segments;
  // "" when the index held together; else what was wrong with it, and the
  // segments come from the frames, as far as they could be read.
  std::string problem;
};

// Reads the container's index, or its frames, from the file fd of size
// bytes. Throws FatalError when even the first line is not the
// container's.
Container readContainer(int fd, int64_t size, const std::string& archiveName);

}  // namespace tolvy
