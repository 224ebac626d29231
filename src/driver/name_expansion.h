// The names a creation archives: a directory given as a name stands for
// the regular files under it, recursively, in byte order of their paths;
// symbolic links inside it are not followed (a link is archived as the file
// it points to only when it is named directly). Other kinds of file (FIFO,
// device, socket) are left out with a message, as a file that cannot be
// opened is: a FIFO is never opened, so it cannot hang the run.
#pragma once
#include <string>
#include <vector>

namespace tolvy {

// Expands names in order; sets leftOut when a name was left out.
std::vector<std::string> expandNames(const std::vector<std::string>& names, bool& leftOut);

}  // namespace tolvy
