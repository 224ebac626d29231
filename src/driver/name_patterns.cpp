/*
 * Tests a stored name against member arguments, by the whole name and the directories above it,
 * and against exclusion patterns, which may also match a run of components further in.
 */
#include "driver/name_patterns.h"

#include <fnmatch.h>

namespace tolvy {

namespace {

bool matches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// Offsets where a component begins, and where one ends (each '/' and the
// end), so that [begin, end) runs over whole components.
std::vector<size_t> componentStarts(const std::string& name) {
  std::vector<size_t> starts = {0};
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '/') starts.push_back(i + 1);
  return starts;
}

}  // namespace

bool selectsMember(const std::string& member, const std::string& name, bool wildcards) {
  std::string m = member;
  while (m.size() > 1 && m.back() == '/') m.pop_back();
  // The added slash keeps the match on a component boundary: "docs/" is cut to "docs", which
  // selects "docs/a.txt" but not "docs2/a.txt".
  if (!wildcards) return name == m || name.compare(0, m.size() + 1, m + "/") == 0;
  if (matches(m, name)) return true;
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '/' && matches(m, name.substr(0, i))) return true;
  return false;
}

bool excludedBy(const std::vector<std::string>& patterns, const std::string& name) {
  if (patterns.empty()) return false;
  const std::vector<size_t> starts = componentStarts(name);
  // For "src/a.o" the starts are 0 and 4, so a pattern is tried on "src", "src/a.o" and "a.o";
  // empty runs are skipped.
  for (const std::string& p : patterns)
    for (size_t begin : starts)
      for (size_t end = begin; end <= name.size(); ++end)
        if ((end == name.size() || name[end] == '/') && end > begin &&
            matches(p, name.substr(begin, end - begin)))
          return true;
  return false;
}

}  // namespace tolvy
