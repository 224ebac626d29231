// The archive driver: command line, archive container and per-file loop.
#pragma once

namespace tolvy {

// Runs the program with its command line; returns the exit status.
int runArchiver(int argc, char** argv);

}  // namespace tolvy
