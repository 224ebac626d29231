// Pieces shared by creation and extraction: the header line and the
// closing statistics.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvy {

constexpr int kDefaultLevel = 4;

// Reads the header line and returns the level it gives (its last
// character: a digit gives that level, anything else the default); a file
// whose first line does not begin with "tolvy -" ends the run ("%s: not a
// tolvy file").
int readHeader(FILE* archive, const std::string& archiveName);

// The closing line: "%ld -> %ld" (input and output sizes in the order of
// the run's direction), bits per input byte, time and speed.
void printStatistics(bool creating, long archiveSize, long runTotal, int64_t startTime);

}  // namespace tolvy
