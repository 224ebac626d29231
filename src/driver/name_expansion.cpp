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

// The regular files below directory (given as dirName, which starts every
// path), links not followed, in byte order of their paths.
void addTree(const std::string& dirName, std::vector<std::string>& out, bool& leftOut) {
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator it(dirName, fs::directory_options::none, error);
  const std::string prefix = dirName.back() == '/' ? dirName : dirName + "/";
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    const std::string path = prefix + it->path().lexically_relative(dirName).string();
    if (fs::is_regular_file(status))
      found.push_back(path);
    else if (!fs::is_directory(status) && !fs::is_symlink(status))
      leaveOut(path, "not a regular file, left out", leftOut);
  }
  if (error) leaveOut(dirName, error.message(), leftOut);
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
