// The per-file operations of the archive driver: code one file into the
// archive, or decode one file out of it into a new file, against an
// existing file, or into nothing. Each decodes exactly the file's bytes, so
// the coder stays in step for the files after it.
#pragma once
#include <cstdio>

#include "driver/transform.h"

namespace tolvy {

// Console progress: every 16,384 bytes the index, right-aligned in ten
// columns, then a blank and eleven backspaces back to where it began.
void showProgress(int i);

// Prints "tolvy: NAME: WHY" on standard error, after flushing standard
// output so that the two streams keep their order on a terminal.
void reportProblem(const char* name, const char* why);

// Codes the type byte and the file (size bytes from its list line) into
// the archive through the transform, after proving that the transform's
// encoding decodes back to the file; otherwise codes it untransformed with
// type 0. Sets transformType to the type actually coded.
void compressFile(Transform& transform, FILE* input, int size);

// Outcome of decoding into a file.
enum class ExtractResult { kExtracted, kWriteFailed, kDecodeFailed };

// Decodes size bytes into out, a new file named name, and closes it. On
// success prints "extracted  \n". On a write or close failure, reports the
// name with the system's error text and removes the partial file; when the
// transform could not produce the file, reports why and removes it.
ExtractResult extractFile(Transform& transform, FILE* out, const char* name, int size);

// Decodes size bytes and compares them with file; prints "identical  \n",
// "file is longer\n" or the first difference. Returns true when identical.
bool compareFile(Transform& transform, FILE* file, int size);

// Decodes size bytes and drops them; prints "skipped    \n".
void skipFile(Transform& transform, int size);

}  // namespace tolvy
