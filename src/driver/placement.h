// Where extraction puts a selected file: the extraction directory, reached
// without following links (output_files.h), and the choice about a file
// that already stands under the stored name (compare it, replace it with
// --force, leave it with --skip-existing). A stored name that leads out of
// the directory, or that names a link or something not a regular file, is
// refused.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "driver/file_handle.h"
#include "driver/file_list.h"
#include "driver/output_files.h"

namespace tolvy {

// Where one selected file goes: refused (with the reason), left alone,
// compared with the file that stands there, or written to a new file
// that gets the name once it is whole.
struct Destination {
  enum Kind { kRefused, kSkipped, kCompare, kWrite } kind = kRefused;
  // Printed on standard error before the file's verdict (a refusal, a
  // system error, a note on the name); "" when none.
  std::string before;
  bool fails = false;  // the run's exit status becomes 1 (refusals)
  Existing existing = Existing::kNothing;
  FileDescriptor directory;          // the stored name's directory (out renames in it)
  FileHandle compared;               // kCompare
  std::unique_ptr<PendingFile> out;  // kWrite
};

class Placement {
 public:
  // directory: "" for the current one. Opens it unless `opened` is false
  // (--test, --stdout: nothing is placed).
  Placement(const std::string& directory, bool opened, bool force, bool skipExisting);

  Destination destinationFor(const std::string& name) const;

  // A kWrite destination whose file decoded whole: gives it the stored
  // attributes and its name. Returns the per-file verdict ("extracted  ",
  // "identical  " when another run made the same file first, or "not
  // extracted"); what went wrong is added to `problems` (lines for
  // standard error), and `fails` set.
  std::string commit(Destination& d, const ListEntry& entry, std::string& problems, bool& fails) const;

 private:
  FileDescriptor base_;
  bool force_;
  bool skipExisting_;
  mode_t umask_;
};

}  // namespace tolvy
