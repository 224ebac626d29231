#include "driver/segmented_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "driver/archive_common.h"
#include "driver/content_hash.h"
#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_handle.h"
#include "driver/file_list.h"
#include "driver/name_patterns.h"
#include "driver/ordered_jobs.h"
#include "driver/output_files.h"
#include "driver/progress.h"
#include "driver/range_file.h"
#include "driver/segmented_format.h"
#include "driver/segmented_writer.h"

namespace tolvy {

namespace {

int64_t sizeOf(FILE* archive) {
  struct stat st;
  if (::fstat(::fileno(archive), &st) != 0) throwSystemError("archive");
  return static_cast<int64_t>(st.st_size);
}

// True when the segment's bytes hash to its record's hash.
bool segmentSound(int fd, const SegmentRecord& s) {
  FileHandle range(openRangeReader(fd, s.position, s.length));
  if (!range) return false;
  ContentHash hash;
  return hash.addToEnd(range.get()) == s.length && hash.digest() == s.hash;
}

std::string segmentName(const std::string& archiveName, size_t k) {
  return archiveName + " (segment " + std::to_string(k) + ")";
}

// The split files of the container, by name, and each segment's parts by
// member name. A file whose parts do not cover its bytes exactly once is
// reported and not extracted (its parts are decoded and dropped).
struct SplitFiles {
  std::map<std::string, std::unique_ptr<SplitFile>> byName;
  std::vector<PartMap> parts;  // by segment
  std::vector<std::string> broken;  // names whose parts do not add up
};

SplitFiles collectSplitFiles(const Container& c) {
  SplitFiles s;
  s.parts.resize(c.segments.size());
  std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> ranges;
  std::map<std::string, bool> broken;
  for (size_t k = 0; k < c.segments.size(); ++k)
    for (const SegmentPart& p : c.segments[k].parts) {
      std::unique_ptr<SplitFile>& f = s.byName[p.file];
      if (!f) {
        f.reset(new SplitFile);
        f->name = p.file;
        f->size = p.fileSize;
      }
      // Recorded even when its size disagrees: a member left out of the
      // map would come out as a file under its part name.
      const bool added = s.parts[k].emplace(p.member(), PartRef{f.get(), p.offset, p.length}).second;
      if (f->size != p.fileSize || !added) broken[p.file] = true;
      ++f->parts;
      ranges[p.file].emplace_back(p.offset, p.length);
    }
  for (auto& r : ranges) {
    std::sort(r.second.begin(), r.second.end());
    int64_t covered = 0;
    for (const auto& range : r.second) {
      if (range.first != covered) broken[r.first] = true;
      covered = range.first + range.second;
    }
    if (covered != s.byName[r.first]->size) broken[r.first] = true;
  }
  // Each boundary between segments cuts at most one file: more split
  // files than that is no index a writer makes.
  if (!s.byName.empty() && s.byName.size() >= c.segments.size())
    for (const auto& f : s.byName) broken[f.first] = true;
  for (const auto& b : broken) {
    s.broken.push_back(b.first);
    s.byName[b.first]->failed = true;
  }
  return s;
}

int readingThreads(int threads, size_t segments, int64_t memory, int level) {
  const int wanted = threads > 0 ? threads : availableCores();
  const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(wanted), segments));
  return streamsThatFit(std::max(n, 1), level, memory);
}

int levelOfFirst(int fd, const Container& c, const std::string& archiveName) {
  if (c.segments.empty()) return kDefaultLevel;
  FileHandle range(openRangeReader(fd, c.segments[0].position, c.segments[0].length));
  try {
    return range ? readHeader(range.get(), archiveName) : kDefaultLevel;
  } catch (const FatalError&) {
    return kDefaultLevel;
  }
}

// The bytes the segments' lists hold, for the progress line (a segment
// whose list cannot be read counts nothing).
int64_t listedBytes(int fd, const Container& c) {
  int64_t total = 0;
  for (const SegmentRecord& s : c.segments) {
    FileHandle range(openRangeReader(fd, s.position, s.length));
    if (!range) continue;
    try {
      readHeader(range.get(), "segment");
      for (const ListEntry& e : readList(range.get(), "segment")) total += e.size;
    } catch (const FatalError&) {
    }
  }
  return total;
}

// What one segment's decoding gave.
struct DecodedSegment {
  Messages messages{Messages::Mode::kKept};
  StreamResult result;
  FileHandle output;  // --stdout: its data, to be copied out in order
};

}  // namespace

namespace {

// Decides where each selected split file goes, before any segment starts.
void chooseDestinations(SplitFiles& split, const ExtractOptions& options, const Placement& placement,
                        std::vector<bool>& memberFound) {
  for (auto& entry : split.byName) {
    SplitFile& f = *entry.second;
    f.selected = !f.failed && selectedMember(options, f.name, memberFound);
    if (!f.selected || options.test || options.output) continue;
    f.destination = placement.destinationFor(f.name);
    if (f.destination.kind == Destination::kCompare) {
      struct stat st;
      if (::fstat(::fileno(f.destination.compared.get()), &st) == 0) f.comparedSize = st.st_size;
    }
  }
}

void markFailed(PartMap& parts) {
  for (auto& part : parts) {
    std::lock_guard<std::mutex> hold(part.second.file->lock);
    part.second.file->failed = true;
  }
}

// Decodes segment s of the archive (on a thread of its own): false when
// its bytes do not hash to its record.
bool decodeSegment(int fd, const SegmentRecord& s, const std::string& name, const ExtractOptions& options,
                   const Placement& placement, PartMap& parts, DecodedSegment& d) {
  if (!segmentSound(fd, s)) return false;
  FileHandle range(openRangeReader(fd, s.position, s.length));
  if (!range) throwSystemError(displayName(name));
  if (options.output) d.output = makeTemporaryFile("temporary output");
  try {
    d.result = extractStream(range.get(), name, options, placement, d.messages, d.output.get(), &parts);
  } catch (const FatalError& e) {
    // A segment whose header or list is damaged: the others still come
    // out.
    d.messages.err("%s\n", e.what());
    d.result.status = 1;
    d.result.decodedAll = false;
    markFailed(parts);
  }
  return true;
}

// Reports a selected split file on one line, as a file of its own, once
// every segment is done, and gives it its name when every part came out;
// true when it failed.
bool reportSplitFile(SplitFile& f, const ExtractOptions& options, const Placement& placement, Messages& messages) {
  messages.out("%lld\t%s: ", static_cast<long long>(f.size), displayName(f.name).c_str());
  const bool whole = !f.failed && f.partsDone == f.parts;
  Destination& d = f.destination;
  std::string verdict;
  std::string problems;
  bool fails = !whole;
  if (!options.test && !options.output && !d.before.empty()) messages.err("%s", d.before.c_str());
  if (options.test) {
    verdict = whole ? "ok" : "not ok";
  } else if (options.output) {
    verdict = whole ? "extracted  " : "not extracted";
  } else if (!f.firstDifference.empty() && !f.failed) {
    verdict = f.firstDifference;
    fails = true;
  } else if (!whole) {
    verdict = d.kind == Destination::kCompare ? "not compared" : "not extracted";
    if (d.out) d.out->discard();
  } else {
    fails = d.fails;
    switch (d.kind) {
      case Destination::kRefused:
        verdict = "skipped    ";
        break;
      case Destination::kSkipped:
        verdict = "exists, skipped";
        break;
      case Destination::kCompare:
        verdict = f.comparedSize > f.size ? "file is longer" : "identical  ";
        fails = f.comparedSize > f.size;
        break;
      case Destination::kWrite: {
        ListEntry e;
        e.name = f.name;
        e.fields = f.fields;  // the mode and mtime the file's parts were listed with
        verdict = placement.commit(d, e, problems, fails);
        break;
      }
    }
  }
  messages.out("%s\n", verdict.c_str());
  if (!problems.empty()) messages.err("%s", problems.c_str());
  return fails;
}

}  // namespace

int extractSegmented(FILE* archive, const std::string& archiveName, const ExtractOptions& options, int threads,
                     int64_t memory) {
  const int fd = ::fileno(archive);
  const Container c = readContainer(fd, sizeOf(archive), archiveName);
  Messages messages;
  int status = 0;
  if (!c.problem.empty()) {
    messages.err("tolvy: archive %s: %s\n", displayName(archiveName).c_str(), c.problem.c_str());
    status = 1;
  }
  SplitFiles split = collectSplitFiles(c);
  const Placement placement(options.directory, !options.test && !options.output, options.force,
                            options.skipExisting);
  std::vector<bool> memberFound(options.members.size(), false);
  chooseDestinations(split, options, placement, memberFound);
  for (const std::string& name : split.broken) {
    messages.problem(name, "damaged: its parts in the segments do not add up to the file; not extracted");
    status = 1;
  }

  std::vector<DecodedSegment> decoded(c.segments.size());
  // One byte each: the jobs set theirs at once from several threads, and a
  // vector<bool> would share words between them.
  std::vector<char> sound(c.segments.size(), 0);
  int64_t runTotal = 0;
  bool decodedAll = true;
  const int level = levelOfFirst(fd, c, archiveName);
  startProgress(static_cast<int>(c.segments.size()), listedBytes(fd, c));
  runOrderedJobs(
      static_cast<int>(c.segments.size()), readingThreads(threads, c.segments.size(), memory, level),
      [&](int k) {
        countProgressOnThisThread();
        const size_t n = static_cast<size_t>(k);
        sound[n] = decodeSegment(fd, c.segments[n], segmentName(archiveName, n), options, placement, split.parts[n],
                                 decoded[n]);
      },
      [&](int k) {
        DecodedSegment& d = decoded[static_cast<size_t>(k)];
        if (!sound[static_cast<size_t>(k)]) {
          messages.err("tolvy: archive %s is damaged: segment %d does not hold what its check says; its files "
                       "are not extracted\n",
                       displayName(archiveName).c_str(), k);
          markFailed(split.parts[static_cast<size_t>(k)]);
          status = 1;
          decodedAll = false;
          return;
        }
        d.messages.release();
        status |= d.result.status;
        runTotal += d.result.runTotal;
        decodedAll = decodedAll && d.result.decodedAll;
        for (size_t m = 0; m < d.result.memberFound.size(); ++m)
          if (d.result.memberFound[m]) memberFound[m] = true;
        if (d.output) {
          std::rewind(d.output.get());
          if (!copyToEnd(d.output.get(), options.output)) throwSystemError("tolvy: write error: standard output");
          d.output.reset();
        }
      },
      showSharedProgress);
  clearProgress();

  // The split files, each on one line as a file of its own.
  for (auto& entry : split.byName) {
    if (!entry.second->selected) continue;
    runTotal += entry.second->size;
    if (reportSplitFile(*entry.second, options, placement, messages)) status = 1;
  }
  for (size_t m = 0; m < options.members.size(); ++m)
    if (!memberFound[m] && decodedAll) {
      messages.problem(options.members[m], "not found in the archive");
      status = 1;
    }
  if (options.namesGiven) messages.out("No more files to extract\n");
  printStatistics(false, static_cast<long>(sizeOf(archive)), static_cast<long>(runTotal), options.startTime);
  return status;
}

int listSegmented(FILE* archive, const std::string& archiveName, const ListOptions& options) {
  const int fd = ::fileno(archive);
  const Container c = readContainer(fd, sizeOf(archive), archiveName);
  int status = 0;
  if (!c.problem.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "tolvy: archive %s: %s\n", displayName(archiveName).c_str(), c.problem.c_str());
    status = 1;
  }
  std::map<std::string, const SegmentPart*> parts;
  for (const SegmentRecord& s : c.segments)
    for (const SegmentPart& p : s.parts) parts[p.member()] = &p;
  if (!options.json)
    std::printf("%s: level %d, %zu segment%s\n", displayName(archiveName).c_str(), levelOfFirst(fd, c, archiveName),
                c.segments.size(), c.segments.size() == 1 ? "" : "s");
  int64_t total = 0;
  size_t shown = 0;
  std::vector<bool> memberFound(options.members.size(), false);
  for (size_t k = 0; k < c.segments.size(); ++k) {
    FileHandle range(openRangeReader(fd, c.segments[k].position, c.segments[k].length));
    if (!range) throwSystemError(displayName(archiveName));
    std::vector<ListEntry> entries;
    try {
      readHeader(range.get(), segmentName(archiveName, k));
      entries = readList(range.get(), segmentName(archiveName, k));
    } catch (const FatalError& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", e.what());
      status = 1;
      continue;
    }
    for (const ListEntry& e : entries) {
      const auto part = parts.find(e.name);
      // A split file stands once, at its first part, with its whole size.
      if (part != parts.end() && part->second->offset != 0) continue;
      const std::string& name = part != parts.end() ? part->second->file : e.name;
      const int64_t size = part != parts.end() ? part->second->fileSize : e.size;
      bool selected = options.members.empty();
      for (size_t m = 0; m < options.members.size(); ++m)
        if (selectsMember(options.members[m], name, options.wildcards)) selected = memberFound[m] = true;
      if (!selected || excludedBy(options.excludes, name)) continue;
      ++shown;
      total += size;
      printListEntry(e, name, size, options);
    }
  }
  for (size_t m = 0; m < options.members.size(); ++m)
    if (!memberFound[m]) {
      Messages().problem(options.members[m], "not found in the archive");
      status = 1;
    }
  if (options.json) return status;
  std::printf("%12lld  in %zu file%s, archive of %lld bytes\n", static_cast<long long>(total), shown,
              shown == 1 ? "" : "s", static_cast<long long>(sizeOf(archive)));
  return status;
}

int splitSegments(FILE* archive, const std::string& archiveName, const std::string& directory) {
  const int fd = ::fileno(archive);
  const Container c = readContainer(fd, sizeOf(archive), archiveName);
  int status = 0;
  if (!c.problem.empty()) {
    std::fprintf(stderr, "tolvy: archive %s: %s\n", displayName(archiveName).c_str(), c.problem.c_str());
    status = 1;
  }
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) throwSystemError(displayName(directory));
  std::map<std::string, std::vector<std::string>> joins;  // file -> its parts' member names, in order
  for (size_t k = 0; k < c.segments.size(); ++k) {
    const SegmentRecord& s = c.segments[k];
    char leaf[48];
    std::snprintf(leaf, sizeof leaf, "segment-%03zu.tlv", k);
    if (!segmentSound(fd, s)) {
      std::fprintf(stderr, "tolvy: archive %s is damaged: segment %zu does not hold what its check says; %s not "
                   "written\n", displayName(archiveName).c_str(), k, leaf);
      status = 1;
      continue;
    }
    PendingFile out;
    if (!out.open(dir.get(), leaf)) throwSystemError(displayName(directory + "/" + leaf));
    FileHandle range(openRangeReader(fd, s.position, s.length));
    if (!range) throwSystemError(displayName(archiveName));
    if (!copyToEnd(range.get(), out.file()) || std::fflush(out.file()) != 0 || std::ferror(out.file()) || !out.commit())
      throwSystemError(displayName(directory + "/" + leaf));
    std::printf("%s\n", leaf);
    for (const SegmentPart& p : s.parts) joins[p.file].push_back(p.member());
  }
  // A part comes out under its own name, so no reader makes a wrong file
  // of it; the note says how to join them.
  for (const auto& j : joins) {
    std::string command = "cat";
    for (const std::string& part : j.second) command += " '" + part + "'";
    std::printf("%s: in %zu parts; once every segment is extracted: %s > '%s'\n", displayName(j.first).c_str(),
                j.second.size(), displayName(command).c_str(), displayName(j.first).c_str());
  }
  return status;
}

}  // namespace tolvy
