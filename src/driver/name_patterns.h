// Shell-style patterns on stored names, as tar uses them: member names
// that select what is extracted, and --exclude patterns.
#pragma once
#include <string>
#include <vector>

namespace tolvy {

// Whether a member name given on the command line selects the stored
// name: the name itself, or a directory above it ("docs" selects
// "docs/a.txt"). With wildcards the member is a pattern (fnmatch: "*"
// also matches "/"), matched against the whole name and its directories.
bool selectsMember(const std::string& member, const std::string& name, bool wildcards);

// Whether an --exclude pattern matches the name, its last component, or
// any run of whole components in it ("*.o" excludes "src/a.o"; "build"
// excludes "build/x" and "src/build/y").
bool excludedBy(const std::vector<std::string>& patterns, const std::string& name);

}  // namespace tolvy
