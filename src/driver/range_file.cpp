/*
 * Builds stdio streams from fopencookie() callbacks. Each stream's cookie is a heap-allocated
 * Range with a position of its own, which the read, write and seek callbacks move and closeRange()
 * frees. The descriptor is borrowed, so it must stay open until the stream is closed.
 */
#include "driver/range_file.h"

#include <unistd.h>

#include <cerrno>
#include <new>

namespace tolvy {

namespace {

struct Range {
  int fd;
  int64_t offset;
  int64_t length;  // -1: unbounded (writers)
  int64_t position = 0;
};

ssize_t readRange(void* cookie, char* buffer, size_t size) {
  Range& r = *static_cast<Range*>(cookie);
  // Negative after a seek beyond the end, which then reads as end of file.
  const int64_t left = r.length - r.position;
  if (left <= 0) return 0;
  // In a range of 100 bytes at position 90, a request for 4096 reads 10.
  if (static_cast<int64_t>(size) > left) size = static_cast<size_t>(left);
  ssize_t n;
  do {
    n = ::pread(r.fd, buffer, size, static_cast<off_t>(r.offset + r.position));
  } while (n < 0 && errno == EINTR);
  if (n > 0) r.position += n;
  return n;
}

ssize_t writeRange(void* cookie, const char* buffer, size_t size) {
  Range& r = *static_cast<Range*>(cookie);
  size_t done = 0;
  // pwrite may take fewer bytes than asked; the loop goes on behind those written, with position
  // moved along.
  while (done < size) {
    const ssize_t n = ::pwrite(r.fd, buffer + done, size - done, static_cast<off_t>(r.offset + r.position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(n);
    r.position += n;
  }
  return static_cast<ssize_t>(done);
}

int seekRange(void* cookie, off64_t* where, int whence) {
  Range& r = *static_cast<Range*>(cookie);
  int64_t to;
  switch (whence) {
    case SEEK_SET:
      to = *where;
      break;
    case SEEK_CUR:
      to = r.position + *where;
      break;
    case SEEK_END:
      if (r.length < 0) {
        errno = ESPIPE;
        return -1;
      }
      // With length 100, an offset of -10 leads to position 90, which is byte offset + 90 of the
      // file.
      to = r.length + *where;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  if (to < 0) {
    errno = EINVAL;
    return -1;
  }
  r.position = to;
  *where = to;
  return 0;
}

int closeRange(void* cookie) {
  delete static_cast<Range*>(cookie);
  return 0;
}

FILE* open(int fd, int64_t offset, int64_t length, const char* mode, cookie_io_functions_t functions) {
  Range* range = new (std::nothrow) Range{fd, offset, length};
  if (!range) return nullptr;
  FILE* f = ::fopencookie(range, mode, functions);
  // Until fopencookie() succeeds no stream owns the range, and closeRange() will not run for it.
  if (!f) delete range;
  return f;
}

}  // namespace

FILE* openRangeReader(int fd, int64_t offset, int64_t length) {
  cookie_io_functions_t functions{};
  functions.read = readRange;
  functions.seek = seekRange;
  functions.close = closeRange;
  return open(fd, offset, length, "rb", functions);
}

FILE* openRangeWriter(int fd, int64_t offset) {
  cookie_io_functions_t functions{};
  functions.write = writeRange;
  functions.close = closeRange;
  return open(fd, offset, -1, "wb", functions);
}

}  // namespace tolvy
