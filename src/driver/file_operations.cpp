#include "driver/file_operations.h"

#include <cerrno>
#include <cstdlib>

namespace tolvy {

void showProgress(int i) {
  if (i > 0 && (i & 0x3FFF) == 0) {
    std::printf("%10d \b\b\b\b\b\b\b\b\b\b\b", i);
    std::fflush(stdout);
  }
}

void reportProblem(const char* name, const char* why) {
  std::fflush(stdout);
  std::fprintf(stderr, "tolvy: %s: %s\n", name, why);
}

// A temporary file that cannot be written is as fatal as one that cannot
// be made: the verification would read back something else.
static void checkTemporaryFile(FILE* f) {
  if (std::fflush(f) != 0 || std::ferror(f)) {
    std::perror("tmpfile");
    std::exit(1);
  }
}

static void codeUntransformed(ArithmeticCoder& coder, FILE* input, int size) {
  coder.encodeByte(0);
  for (int i = 0; i < size; ++i) {
    showProgress(i);
    coder.encodeByte(getc_unlocked(input));  // a missing byte (-1) codes as 255
  }
}

void compressFile(Transform& transform, FILE* input, int size) {
  ArithmeticCoder& coder = *transform.coder;
  transform.listedSize = size;
  if (transformType == 0) {
    codeUntransformed(coder, input, size);
    return;
  }
  FILE* encoded = std::tmpfile();
  if (!encoded) {
    std::perror("tmpfile");
    std::exit(1);
  }
  transform.encodedFile = encoded;
  transform.encode(input, size);
  checkTemporaryFile(encoded);
  const long n = std::ftell(encoded);
  std::rewind(encoded);
  std::rewind(input);

  // Verify: decode the temporary file exactly as extraction will decode
  // the archive.
  bool accepted = true;
  for (int i = 0; i < size; ++i) {
    int b = getc_unlocked(input);
    int c = transform.decode();
    if (b != c) {
      std::printf("filter %d failed at %d: %d -> %d, skipping\n", transformType, i, b, c);
      accepted = false;
      break;
    }
  }
  if (accepted && n != transform.bytesRead) {
    std::printf("filter %d reads %d/%d bytes, skipping\n", transformType, transform.bytesRead,
                static_cast<int>(n));
    accepted = false;
  }

  if (accepted) {
    std::rewind(encoded);
    std::printf(transformType == 2 ? "-> %d (x86) " : "-> %d (text) ", static_cast<int>(n));
    coder.encodeByte(transformType);
    for (long j = 0; j < n; ++j) {
      showProgress(static_cast<int>(j));
      coder.encodeByte(getc_unlocked(encoded));
    }
  } else {
    std::rewind(input);
    transformType = 0;
    codeUntransformed(coder, input, size);
  }
  transform.encodedFile = nullptr;
  std::fclose(encoded);
}

ExtractResult extractFile(Transform& transform, FILE* out, const char* name, int size) {
  transform.listedSize = size;
  for (int i = 0; i < size; ++i) {
    putc_unlocked(transform.decode() & 255, out);
    showProgress(i);
  }
  int savedErrno = 0;
  bool writeFailed = std::fflush(out) != 0 || std::ferror(out);
  if (writeFailed) savedErrno = errno;
  if (std::fclose(out) != 0 && !writeFailed) {
    writeFailed = true;
    savedErrno = errno;
  }
  if (const char* why = transform.failure()) {
    std::remove(name);
    std::printf("not extracted\n");
    reportProblem(name, why);
    return ExtractResult::kDecodeFailed;
  }
  if (writeFailed) {
    std::remove(name);
    std::printf("not extracted\n");
    std::fflush(stdout);
    errno = savedErrno;
    std::perror(name);
    return ExtractResult::kWriteFailed;
  }
  std::printf("extracted  \n");
  return ExtractResult::kExtracted;
}

bool compareFile(Transform& transform, FILE* file, int size) {
  transform.listedSize = size;
  bool differs = false;
  for (int i = 0; i < size; ++i) {
    showProgress(i);
    int a = differs ? -1 : getc_unlocked(file);
    int c = transform.decode();
    if (!differs && a != c) {
      std::printf("differ at %d: file=%d archive=%d\n", i, a, c);
      differs = true;
    }
  }
  if (differs) return false;
  if (getc_unlocked(file) == EOF) {
    std::printf("identical  \n");
    return true;
  }
  std::printf("file is longer\n");
  return false;
}

void skipFile(Transform& transform, int size) {
  transform.listedSize = size;
  for (int i = 0; i < size; ++i) {
    transform.decode();
    showProgress(i);
  }
  std::printf("skipped    \n");
}

}  // namespace tolvy
