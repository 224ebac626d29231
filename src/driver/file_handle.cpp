#include "driver/file_handle.h"

#include "driver/fatal_error.h"

namespace tolvy {

FileHandle makeTemporaryFile(const char* purpose) {
  FileHandle f(std::tmpfile());
  if (!f) throwSystemError(purpose);
  return f;
}

}  // namespace tolvy
