// A file of a segmented archive that was cut into parts, each a member of
// its own in a segment (a contiguous range of the file's bytes). Reading
// decides where the whole file goes once, before any segment is decoded;
// each part is then written into (or compared with) that file at its
// offset by the thread that decodes its segment, and the run reports the
// file once, when every segment is done.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/placement.h"

namespace tolvy {

struct SplitFile {
  std::string name;  // the file's stored name
  int64_t size = 0;  // the whole file's
  int parts = 0;     // how many parts the index gives
  bool selected = false;
  Destination destination;  // when selected, and not testing or streaming
  int64_t comparedSize = -1;  // kCompare: the size of the file that stands there

  // Filled by the threads that decode the parts, under lock.
  std::mutex lock;
  int partsDone = 0;       // decoded and sound (written, identical, tested)
  ListFields fields;       // a part's list fields: the file's mode and mtime
  bool failed = false;     // some part did not come out (reported already)
  std::string firstDifference;  // kCompare: "differ at ..." of the first part that differs
  int64_t firstDifferenceAt = -1;
};

}  // namespace tolvy
