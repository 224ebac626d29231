// The program: command line, the built-in dictionary file, and the choice
// between creating and extracting.
#pragma once

namespace tolvy {

// Runs the program with its command line and returns the exit status. A
// run leaves no state behind: it can be called many times in one process
// (tests, fuzzing) with the results of as many separate processes.
int runArchiver(int argc, char** argv);

}  // namespace tolvy
