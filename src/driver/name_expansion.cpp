#include "driver/name_expansion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_handle.h"
#include "driver/name_patterns.h"
#include "platform/platform.h"
#include "wrt/builtin_dictionary.h"

namespace tolvy {

namespace fs = std::filesystem;

namespace {

void leaveOut(const std::string& name, const std::string& why, bool& leftOut) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", displayName(name).c_str(), why.c_str());
  leftOut = true;
}

// A note on standard error: something a walk did not take, which is no
// error.
void note(const std::string& name, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "tolvy: %s: %s\n", displayName(name).c_str(), what);
}

// True for a file named like the dictionary file tolvy writes into every
// directory it runs in, holding exactly the built-in dictionary: a
// leftover of a run, not part of what is archived.
bool isDictionaryLeftover(const std::string& path, const std::string& leaf, uintmax_t size) {
  static const char kPrefix[] = "temp_QEMT_dict";
  if (leaf.compare(0, sizeof kPrefix - 1, kPrefix) != 0 || leaf.size() < 4 ||
      leaf.compare(leaf.size() - 4, 4, ".dic") != 0 || size != builtInDictionarySize())
    return false;
  FileHandle f(platform::openRegularFile(path));
  return f && holdsBuiltInDictionary(f.get());
}

struct Walk {
  const ExpansionPlace& place;
  std::vector<SourceFile>& found;
  bool& leftOut;
  // What was left out, by stored name, told in that order once the walk
  // is done (a directory's order on disk is no order).
  std::vector<std::pair<std::string, std::string>> notes, errors;

  void leaveOut(const std::string& name, const std::string& why, bool&) {
    errors.emplace_back(name, why);
  }
  void note(const std::string& name, const char* what) { notes.emplace_back(name, what); }
  void tell() {
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> all;
    for (const auto& e : errors) all.push_back({e.first, {true, e.second}});
    for (const auto& n : notes) all.push_back({n.first, {false, n.second}});
    std::sort(all.begin(), all.end());
    for (const auto& a : all) {
      if (a.second.first)
        tolvy::leaveOut(a.first, a.second.second, leftOut);
      else
        tolvy::note(a.first, a.second.second.c_str());
    }
  }

  // Adds the regular files below the directory at path (stored as
  // stored), links not followed. A directory that cannot be read is
  // reported by its own name and left out; the rest of the tree is still
  // taken.
  void tree(const std::string& path, const std::string& stored) {
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error) {
      leaveOut(stored, error.message() + ", left out", leftOut);
      return;
    }
    const std::string pathPrefix = path.back() == '/' ? path : path + "/";
    const std::string storedPrefix = stored.empty() || stored.back() == '/' ? stored : stored + "/";
    std::vector<std::pair<std::string, std::string>> subdirectories;
    bool empty = true;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      empty = false;
      const std::string leaf = it->path().filename().string();
      const SourceFile file{pathPrefix + leaf, storedPrefix + leaf};
      if (excludedBy(place.excludes, file.stored)) continue;
      const fs::file_status status = it->symlink_status(error);
      if (error) {
        leaveOut(file.stored, error.message() + ", left out", leftOut);
        error.clear();
        continue;
      }
      if (fs::is_regular_file(status)) {
        std::error_code sizeError;
        const uintmax_t size = it->file_size(sizeError);
        if (!sizeError && isDictionaryLeftover(file.path, leaf, size))
          note(file.stored, "a copy of the built-in dictionary, left out");
        else
          found.push_back(file);
      } else if (fs::is_directory(status)) {
        subdirectories.emplace_back(file.path, file.stored);
      } else if (fs::is_symlink(status)) {
        note(file.stored, "a symbolic link inside a directory, left out");
      } else {
        leaveOut(file.stored, "not a regular file, left out", leftOut);
      }
    }
    if (error) leaveOut(stored, error.message() + ", listing cut short", leftOut);
    if (empty) note(stored, "an empty directory, left out");
    for (const auto& sub : subdirectories) tree(sub.first, sub.second);
  }
};

}  // namespace

std::string storedNameOf(const std::string& name, bool& stripped) {
  // A name that stays inside is stored exactly as given.
  const bool parent = name == ".." || name.compare(0, 3, "../") == 0 || name.find("/../") != std::string::npos ||
                      (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0);
  if (!parent && (name.empty() || name[0] != '/')) return name;
  // Component by component: "" and "." are dropped; a ".." drops all
  // that stands before it.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      parts.clear();
      stripped = true;
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!name.empty() && name[0] == '/') stripped = true;
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::vector<SourceFile> expandNames(const std::vector<std::string>& names, const ExpansionPlace& place,
                                    bool& leftOut) {
  std::vector<SourceFile> out;
  bool stripped = false;
  for (const std::string& name : names) {
    // A name that only strips to nothing ("/", "..") keeps a stored name
    // of its own for its files below it, which the walk gives them.
    const std::string path =
        place.directory.empty() || (!name.empty() && name[0] == '/') ? name : place.directory + "/" + name;
    bool strippedHere = false;
    const std::string stored = storedNameOf(name, strippedHere);
    if (excludedBy(place.excludes, stored)) continue;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      // Reported as a file that cannot be opened, where the list is written.
      out.push_back({path, stored.empty() ? name : stored});
    } else if (S_ISDIR(st.st_mode)) {
      std::vector<SourceFile> found;
      Walk walk{place, found, leftOut, {}, {}};
      walk.tree(path, stored);
      walk.tell();
      std::sort(found.begin(), found.end(),
                [](const SourceFile& a, const SourceFile& b) { return a.stored < b.stored; });
      out.insert(out.end(), found.begin(), found.end());
    } else if (S_ISREG(st.st_mode)) {
      out.push_back({path, stored.empty() ? name : stored});
    } else {
      leaveOut(name, "not a regular file, left out", leftOut);
    }
    stripped = stripped || strippedHere;
  }
  if (stripped) {
    std::fflush(stdout);
    std::fprintf(stderr, "tolvy: leading \"/\" and \"../\" removed from the stored names\n");
  }
  return out;
}

}  // namespace tolvy
