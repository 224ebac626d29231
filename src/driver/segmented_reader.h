// Reading a segmented archive (segmented_format.h): extraction, comparison
// and --test decode its segments at once on several threads, each an
// independent stream; --list reads their lists; --split-segments writes
// each segment out as a plain archive. Split files are put together from
// their parts, and reported once, as one file.
#pragma once
#include <cstdio>
#include <string>

#include "driver/archive_reader.h"

namespace tolvy {

// threads: how many segments to decode at once (0: one per core); memory:
// the bytes the streams may take at once, -1 for no limit.
int extractSegmented(FILE* archive, const std::string& archiveName, const ExtractOptions& options, int threads,
                     int64_t memory);

int listSegmented(FILE* archive, const std::string& archiveName, const ListOptions& options);

// Writes segment K into directory as "segment-KKK.tlv" (plain archives),
// and says how to join the parts of each split file once every segment is
// extracted. A damaged segment is not written (exit status 1).
int splitSegments(FILE* archive, const std::string& archiveName, const std::string& directory);

}  // namespace tolvy
