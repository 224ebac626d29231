// Segmented archives (--threads=N, N > 1): the files, in list order, are
// dealt into segments of about equal bytes, each coded as a plain archive
// by a thread of its own, and written into the segmented container
// (segmented_format.h) in order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/archive_writer.h"

namespace tolvy {

// A segment holds at most this many bytes of files (the plain format's
// sizes are below 2 GiB), and, unless there are fewer in all, at least
// kMinSegmentBytes: smaller streams would lose more in compression than
// their thread gains.
constexpr int64_t kMaxSegmentBytes = int64_t(1) << 30;
constexpr int64_t kMinSegmentBytes = int64_t(64) << 10;

// Deals the members (whole files, in list order, each with its fileSize
// and detected type) into segments: `threads` of them (fewer for a small
// input, more when each would pass kMaxSegmentBytes), each a run of the
// list, cut where its share of the coding time ends (the bytes weighted by
// their transform: a text-transformed byte counts 3, any other 4). A file
// that the cut falls in is cut there into parts when both sides are at
// least an eighth of a share (and its parts' names can be stored), else
// it (or what is left of it) goes whole to the side that holds more of it. The rule reads nothing but the
// order, the sizes, the types and `threads`, so the same files give the
// same segments on every machine. A part's member is named
// after its file with the suffix ".part-OFFSET" (15 digits, so that
// the parts sort in order), made unique among `stored` names.
std::vector<std::vector<ArchiveMember>> planSegments(const std::vector<ArchiveMember>& files, int threads);

// Writes the segmented archive of the members (in list order) into
// archive (a new, empty file; options.threads > 1), adding the bytes coded
// to runTotal; returns the exit status (1 when leftOut or a file was left
// out of a list).
int writeSegmentedArchive(FILE* archive, const std::string& archiveName, const CreateOptions& options,
                          std::vector<ArchiveMember> members, bool leftOut, int64_t& runTotal);

// About how much memory one stream takes at a level, in bytes.
int64_t streamMemoryBytes(int level);

// How many of `wanted` streams of a level may run at once in the memory
// available (and under limit, when >= 0); at least one. A note says so on
// standard error when it is fewer.
int streamsThatFit(int wanted, int level, int64_t limit);

// The cores this process may run on (at least one).
int availableCores();

}  // namespace tolvy
