/*
 * Writes and reads the text lines that hold a segmented archive together: a header, a frame before
 * each segment's bytes, and an index at the end whose last line gives its position and hash.
 * readContainer() takes the segment list from the index if that holds together, and otherwise
 * walks the frames from the front. segmentFrame() and segmentIndex() produce the very lines these
 * readers parse, so a change to one side needs the same change in the other. The segments' own
 * hashes are only parsed here, not compared with their bytes.
 */
#include "driver/segmented_format.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "driver/content_hash.h"
#include "driver/display_name.h"
#include "driver/fatal_error.h"

namespace tolvy {

const char kSegmentedHeader[] = "tolvy segmented archive 1";

namespace {

// Padded to 16 lowercase digits, the only form hex16() accepts: 255 gives 00000000000000ff.
std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

// The file name stands last, behind a TAB, so spaces in it do not disturb the splitting into
// fields. The suffix stands before the TAB and must hold no space.
std::string partLines(const std::vector<SegmentPart>& parts) {
  std::string text;
  for (const SegmentPart& p : parts)
    text += "part " + std::to_string(p.offset) + " " + std::to_string(p.length) + " " +
            std::to_string(p.fileSize) + " " + p.suffix + "\t" + p.file + "\r\n";
  return text;
}

// Reads the line at position (up to CR LF, at most 1,100 bytes); false
// when there is none. next: the position after it.
bool lineAt(int fd, int64_t position, int64_t size, std::string& line, int64_t& next) {
  // size is the limit for this reading, not always the file's: readIndex() passes the start of the
  // last line, so that line is never taken for part of the list.
  if (position < 0 || position >= size) return false;
  char buffer[1100];
  const int64_t want = std::min<int64_t>(sizeof buffer, size - position);
  const ssize_t n = ::pread(fd, buffer, static_cast<size_t>(want), static_cast<off_t>(position));
  if (n <= 0) return false;
  const char* end = static_cast<const char*>(memmem(buffer, static_cast<size_t>(n), "\r\n", 2));
  // A line whose CR LF does not fit in the buffer counts as no line; next is then left as it was.
  if (!end) return false;
  line.assign(buffer, static_cast<size_t>(end - buffer));
  next = position + (end - buffer) + 2;
  return true;
}

// The space-separated fields of a line (of its head before a TAB, when
// there is one): the key first.
std::vector<std::string> fieldsOf(const std::string& head) {
  // Nothing is skipped: "a  b" gives "a", "" and "b", and an empty head gives one empty field. So
  // the first field can be read without a check, and a doubled space fails the callers' field
  // counts.
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t end = head.find(' ', at);
    fields.push_back(head.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return fields;
    at = end + 1;
  }
}

bool decimal(const std::string& text, int64_t& value) {
  // 18 digits stay below 2^63, so the sum cannot overflow. Signs and spaces are refused, so a
  // parsed value is never negative.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

bool hex16(const std::string& text, uint64_t& value) {
  if (text.size() != 16) return false;
  value = 0;
  for (char c : text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

// Reads `count` part lines from position on.
bool readParts(int fd, int64_t& position, int64_t end, int64_t count, std::vector<SegmentPart>& parts) {
  if (count < 0 || count > 1000000) return false;
  for (int64_t i = 0; i < count; ++i) {
    std::string line;
    if (!lineAt(fd, position, end, line, position)) return false;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    const std::vector<std::string> f = fieldsOf(line.substr(0, tab));
    SegmentPart p;
    if (f.size() != 5 || f[0] != "part" || !decimal(f[1], p.offset) || !decimal(f[2], p.length) ||
        !decimal(f[3], p.fileSize) || f[4].empty())
      return false;
    p.suffix = f[4];
    p.file = line.substr(tab + 1);
    // The part must lie within its file: with a file size of 100 and a length of 40, the offset
    // may be at most 60. A length above the file size makes the right side negative and is refused
    // even at offset 0.
    if (p.length <= 0 || p.offset > p.fileSize - p.length || p.file.empty()) return false;
    parts.push_back(p);
  }
  return true;
}

// The index, found from the last line; "" when it holds together, else
// what is wrong with it.
std::string readIndex(int fd, int64_t size, int64_t firstSegment, std::vector<SegmentRecord>& segments) {
  // Room enough for the last line, which takes at most 41 bytes: "end ", 18 digits, a space, 16
  // hex digits and CR LF.
  char tail[128];
  const int64_t tailStart = size > int64_t(sizeof tail) ? size - int64_t(sizeof tail) : 0;
  const ssize_t n = ::pread(fd, tail, static_cast<size_t>(size - tailStart), static_cast<off_t>(tailStart));
  // The length test comes first: it catches a failed read and keeps the two indexes inside the
  // buffer.
  if (n < 4 || tail[n - 2] != '\r' || tail[n - 1] != '\n') return "its last line is missing";
  int64_t lineStart = n - 2;
  while (lineStart > 0 && tail[lineStart - 1] != '\n') --lineStart;
  const std::vector<std::string> last = fieldsOf(std::string(tail + lineStart, static_cast<size_t>(n - 2 - lineStart)));
  int64_t position;
  uint64_t indexHash;
  // The index ends where its last line starts. The hash covers the bytes from position up to here,
  // just what segmentIndex() hashed.
  const int64_t indexEnd = tailStart + lineStart;
  if (last.size() != 3 || last[0] != "end" || !decimal(last[1], position) || !hex16(last[2], indexHash) ||
      position < firstSegment || position >= indexEnd)
    return "its last line is damaged";
  // Hashed in pieces: a damaged last line may point anywhere before it.
  ContentHash hash;
  unsigned char buffer[1 << 16];
  for (int64_t at = position; at < indexEnd;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buffer, indexEnd - at));
    const ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(at));
    // A read of 0 bytes must stop the loop too, or it would never reach indexEnd.
    if (got <= 0) return "it cannot be read";
    hash.add(buffer, static_cast<size_t>(got));
    at += got;
  }
  if (hash.digest() != indexHash) return "its check does not hold";
  std::string line;
  int64_t at = position;
  int64_t count;
  std::vector<std::string> f;
  if (!lineAt(fd, at, indexEnd, line, at) || (f = fieldsOf(line)).size() != 2 || f[0] != "index" ||
      !decimal(f[1], count) || count < 1 || count > 1000000)
    return "its first line is damaged";
  // Starts right behind the header line, at 27. The first segment must lie beyond that, as its
  // frame comes first; an equal position would leave no room for a frame.
  int64_t previousEnd = firstSegment;
  for (int64_t i = 0; i < count; ++i) {
    SegmentRecord s;
    int64_t number, parts;
    if (!lineAt(fd, at, indexEnd, line, at) || (f = fieldsOf(line)).size() != 6 || f[0] != "segment" ||
        !decimal(f[1], number) || number != i || !decimal(f[2], s.position) || !decimal(f[3], s.length) ||
        !hex16(f[4], s.hash) || !decimal(f[5], parts) || !readParts(fd, at, indexEnd, parts, s.parts))
      return "it does not list its " + std::to_string(count) + " segments in order";
    // Segments stand in order, one after another, each after its frame.
    if (s.position <= previousEnd || s.length <= 0 || s.length > position - s.position)
      return "the places it gives the segments overlap or lie outside the archive";
    previousEnd = s.position + s.length;
    segments.push_back(s);
  }
  // Even with a matching hash, lines left over after the counted segments make the index invalid.
  if (at != indexEnd) return "it holds more than its " + std::to_string(count) + " segments";
  return "";
}

// The segments as their frames give them, from the first on, up to the
// index or the first frame that cannot be read ("" then, or what stopped
// the walk).
std::string walkFrames(int fd, int64_t size, int64_t at, std::vector<SegmentRecord>& segments) {
  // A frame gives no position, so it is worked out: the segment starts where its part lines end,
  // and the next frame starts length bytes later. Records read before a damaged frame are kept.
  for (int64_t i = 0;; ++i) {
    std::string line;
    if (!lineAt(fd, at, size, line, at)) return i == 0 ? "no segment can be read" : "";
    const std::vector<std::string> f = fieldsOf(line);
    if (f.size() == 2 && f[0] == "index") return "";
    SegmentRecord s;
    int64_t number, parts;
    if (f.size() != 5 || f[0] != "segment" || !decimal(f[1], number) || number != i ||
        !decimal(f[2], s.length) || !hex16(f[3], s.hash) || !decimal(f[4], parts) ||
        !readParts(fd, at, size, parts, s.parts) || s.length <= 0 || s.length > size - at)
      return "the frame of segment " + std::to_string(i) + " is damaged: it and the segments after it are not read";
    // readParts() has moved at past the part lines, so the length was checked against the bytes
    // that really remain.
    s.position = at;
    at += s.length;
    segments.push_back(s);
  }
}

}  // namespace

bool isSegmentedArchive(FILE* archive) {
  // sizeof counts the terminating zero, so 27 bytes are read: the 25 of the header and CR LF.
  char first[sizeof kSegmentedHeader + 2] = {};
  const size_t n = std::fread(first, 1, sizeof first - 1, archive);
  // Leaves the stream at its start, so that the caller can read the archive from the first byte
  // whatever the answer.
  std::rewind(archive);
  return n == sizeof first - 1 && std::memcmp(first, kSegmentedHeader, sizeof kSegmentedHeader - 1) == 0 &&
         std::memcmp(first + sizeof kSegmentedHeader - 1, "\r\n", 2) == 0;
}

Container readContainer(int fd, int64_t size, const std::string& archiveName) {
  std::string line;
  int64_t at = 0;
  if (!lineAt(fd, 0, size, line, at) || line != kSegmentedHeader)
    throw FatalError(displayName(archiveName) + ": not a tolvy file");
  Container c;
  const std::string indexProblem = readIndex(fd, size, at, c.segments);
  if (indexProblem.empty()) return c;
  // readIndex() may have added records before it failed; kept, they would stand in the list twice
  // after the walk.
  c.segments.clear();
  c.problem = "its index is damaged (" + indexProblem + "); its segments are read from their frames";
  const std::string walkProblem = walkFrames(fd, size, at, c.segments);
  if (!walkProblem.empty()) c.problem += "; " + walkProblem;
  return c;
}

// Belongs directly before the segment's bytes, since walkFrames() takes the byte after the last
// part line as the segment's first.
std::string segmentFrame(int index, const SegmentRecord& segment) {
  return "segment " + std::to_string(index) + " " + std::to_string(segment.length) + " " + hex(segment.hash) +
         " " + std::to_string(segment.parts.size()) + "\r\n" + partLines(segment.parts);
}

// position must be the offset in the archive at which the returned text is written, as readIndex()
// starts hashing there.
std::string segmentIndex(const std::vector<SegmentRecord>& segments, int64_t position) {
  std::string text = "index " + std::to_string(segments.size()) + "\r\n";
  for (size_t i = 0; i < segments.size(); ++i) {
    const SegmentRecord& s = segments[i];
    text += "segment " + std::to_string(i) + " " + std::to_string(s.position) + " " + std::to_string(s.length) +
            " " + hex(s.hash) + " " + std::to_string(s.parts.size()) + "\r\n" + partLines(s.parts);
  }
  // The "end" line carries the hash and so stays outside it.
  ContentHash hash;
  hash.add(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return text + "end " + std::to_string(position) + " " + hex(hash.digest()) + "\r\n";
}

}  // namespace tolvy
