// The files a creation archives, each with the path it is read from and
// the name it is stored under. A directory given as a name stands for the
// regular files under it, recursively, in byte order of their paths;
// symbolic links inside it are not followed (a link is archived as the file
// it points to only when it is named directly). Other kinds of file (FIFO,
// device, socket) are left out with a message, as a file that cannot be
// opened is: a FIFO is never opened, so it cannot hang the run. What a
// walk leaves out without it being an error (links, empty directories, a
// copy of the built-in dictionary that a run of tolvy wrote there) is
// named in a note.
//
// Stored names never lead out of the extraction directory: leading "/"
// and "../" components (and whatever stands before a ".." inside a name)
// are removed, with one note for the run, as tar does, so that every
// archive tolvy writes, tolvy extracts.
#pragma once
#include <string>
#include <vector>

namespace tolvy {

struct SourceFile {
  std::string path;    // where it is read, as the run sees it
  std::string stored;  // the name in the list line
};

// Where the names are read from: relative names are read relative to
// directory ("" for the current directory: the paths are the names); the
// stored names are the names as given (as if tolvy ran there), without
// what would lead out.
struct ExpansionPlace {
  std::string directory;
  std::vector<std::string> excludes;  // --exclude patterns (excludes.h)
};

// Expands names in order; sets leftOut when a name was left out.
std::vector<SourceFile> expandNames(const std::vector<std::string>& names, const ExpansionPlace& place,
                                    bool& leftOut);

// The stored name for a name as given: the name itself when it stays
// inside; else without its leading "/" and everything up to its last ".."
// component (and without "." and empty components). Sets stripped then.
std::string storedNameOf(const std::string& name, bool& stripped);

}  // namespace tolvy
