#include "driver/name_expansion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "driver/display_name.h"
#include "driver/fatal_error.h"

namespace tolvy {

namespace fs = std::filesystem;

namespace {

void leaveOut(const std::string& name, const std::string& why, bool& leftOut) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", displayName(name).c_str(), why.c_str());
  leftOut = true;
}

// Adds the regular files below the directory dirPath (which starts every
// path found) to found, links not followed. A directory that cannot be
// read is reported by its own name and left out; the rest of the tree is
// still taken.
void walkTree(const std::string& dirPath, std::vector<std::string>& found, bool& leftOut) {
  std::error_code error;
  fs::directory_iterator it(dirPath, error);
  if (error) {
    leaveOut(dirPath, error.message() + ", left out", leftOut);
    return;
  }
  const std::string prefix = dirPath.back() == '/' ? dirPath : dirPath + "/";
  std::vector<std::string> subdirectories;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const std::string path = prefix + it->path().filename().string();
    const fs::file_status status = it->symlink_status(error);
    if (error) {
      leaveOut(path, error.message() + ", left out", leftOut);
      error.clear();
      continue;
    }
    if (fs::is_regular_file(status))
      found.push_back(path);
    else if (fs::is_directory(status))
      subdirectories.push_back(path);
    else if (!fs::is_symlink(status))
      leaveOut(path, "not a regular file, left out", leftOut);
  }
  if (error) leaveOut(dirPath, error.message() + ", listing cut short", leftOut);
  for (const std::string& sub : subdirectories) walkTree(sub, found, leftOut);
}

// The regular files below directory, in byte order of their paths.
void addTree(const std::string& dirName, std::vector<std::string>& out, bool& leftOut) {
  std::vector<std::string> found;
  walkTree(dirName, found, leftOut);
  std::sort(found.begin(), found.end());
  out.insert(out.end(), found.begin(), found.end());
}

}  // namespace

std::vector<std::string> expandNames(const std::vector<std::string>& names, bool& leftOut) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
      // Reported as a file that cannot be opened, where the list is written.
      out.push_back(name);
    } else if (S_ISDIR(st.st_mode)) {
      addTree(name, out, leftOut);
    } else if (S_ISREG(st.st_mode)) {
      out.push_back(name);
    } else {
      leaveOut(name, "not a regular file, left out", leftOut);
    }
  }
  return out;
}

}  // namespace tolvy
