#include "driver/segmented_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>

#include "driver/content_hash.h"
#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_handle.h"
#include "driver/file_list.h"
#include "driver/messages.h"
#include "driver/ordered_jobs.h"
#include "driver/progress.h"
#include "driver/segmented_format.h"
#include "driver/stream_coder.h"
#include "driver/transforms/transform_factory.h"
#include "platform/available_memory.h"
#include "platform/platform.h"
#include "primitives/level_parameters.h"

namespace tolvy {

namespace {

const char kPartSuffix[] = ".part-";

std::string partName(const std::string& stored, int64_t offset, const std::set<std::string>& taken) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%015lld", static_cast<long long>(offset));
  std::string name = stored + kPartSuffix + digits;
  while (taken.count(name)) name += "~";
  return name;
}

// The relative time a byte takes to code, by the file's transform: the text
// transform codes fewer bytes than it reads (measured at levels 1 and 5 on
// the corpus: about three quarters of the time of other data per byte).
int64_t codingCost(int type) { return type == kTextType || type == kTextTypeOld ? 3 : 4; }

}  // namespace

std::vector<std::vector<ArchiveMember>> planSegments(const std::vector<ArchiveMember>& files, int threads) {
  int64_t total = 0;
  int64_t totalCost = 0;
  std::set<std::string> taken;
  for (const ArchiveMember& f : files) {
    total += f.fileSize;
    totalCost += f.fileSize * codingCost(f.type);
    taken.insert(f.stored);
  }
  int64_t count = std::min<int64_t>(std::max(threads, 1), (total + kMinSegmentBytes - 1) / kMinSegmentBytes);
  count = std::max<int64_t>({count, (total + kMaxSegmentBytes - 1) / kMaxSegmentBytes, 1});
  const int64_t minCut = std::max<int64_t>(totalCost / count / 8, 1);
  // Where segment k's share of the cost ends.
  auto boundary = [&](int64_t k) {
    return k + 1 >= count ? INT64_MAX : totalCost / count * (k + 1) + totalCost % count * (k + 1) / count;
  };
  std::vector<std::vector<ArchiveMember>> segments(static_cast<size_t>(count));
  int64_t k = 0;
  int64_t position = 0;  // the cost of the files before this one
  for (const ArchiveMember& f : files) {
    const int64_t size = f.fileSize;
    const int64_t weight = codingCost(f.type);
    const int64_t cost = size * weight;
    const bool cuttable = cost >= minCut && nameIsStorable(f.stored + kPartSuffix + "000000000000000~~", size);
    if (!cuttable && size > kMaxSegmentBytes)
      throw FatalError("tolvy: " + displayName(f.stored) + ": too large for a segment, and its name too long " +
                       "for the names of its parts; no archive written");
    auto place = [&](int64_t from, int64_t to) {
      ArchiveMember m = f;
      if (from > 0 || to < size) {
        m.stored = partName(f.stored, from, taken);
        taken.insert(m.stored);
        m.offset = from;
        m.length = to - from;
        m.partOf = f.stored;
      }
      segments[static_cast<size_t>(k)].push_back(m);
    };
    int64_t from = 0;  // bytes of the file already placed
    for (;;) {
      const int64_t start = position + from * weight;
      const int64_t end = position + cost;
      const int64_t cut = boundary(k);
      if (end <= cut) {
        place(from, size);
        break;
      }
      const int64_t at = (cut - position) / weight;  // the byte the share ends at
      if (start >= cut || at <= from) {
        ++k;
        continue;
      }
      if (cuttable) {
        // Cut where the share ends, unless a side would be a sliver: then
        // the cut moves to the file's end (the rest stays here) or to where
        // this segment's part of it begins (all of it goes on to the next).
        if ((size - at) * weight < minCut) {
          place(from, size);
          break;
        }
        if ((at - from) * weight >= minCut) {
          place(from, at);
          from = at;
        }
        ++k;
        continue;
      }
      // Whole, to the side that holds more of it.
      if (cut - start < end - cut) ++k;
      place(0, size);
      break;
    }
    position += cost;
  }
  segments.erase(std::remove_if(segments.begin(), segments.end(),
                                [](const std::vector<ArchiveMember>& s) { return s.empty(); }),
                 segments.end());
  // An archive of no files is one segment with an empty list.
  if (segments.empty()) segments.emplace_back();
  return segments;
}

int64_t streamMemoryBytes(int level) {
  // The peak resident set of one stream on a large input, in MiB, with a
  // tenth more for the run's buffers.
  static const int64_t kPeakMiB[kMaxLevel + 1] = {40, 41, 47, 60, 140, 234, 410, 760, 1460, 2870};
  return kPeakMiB[level < 0 ? 0 : level > kMaxLevel ? kMaxLevel : level] * 11 / 10 << 20;
}

int streamsThatFit(int wanted, int level, int64_t limit) {
  const int64_t available = platform::availableMemoryBytes();
  int64_t room = available;
  if (limit >= 0) room = room < 0 ? limit : std::min(room, limit);
  if (room < 0 || wanted <= 1) return std::max(wanted, 1);
  const int64_t each = streamMemoryBytes(level);
  const int fit = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(wanted, room / each)));
  if (fit < wanted)
    std::fprintf(stderr, "tolvy: note: %d streams at once, not %d: each takes about %lld MB at level %d, and %lld MB %s\n",
                 fit, wanted, static_cast<long long>(each >> 20), level, static_cast<long long>(room >> 20),
                 limit >= 0 && room == limit ? "are allowed by --memory" : "are available");
  return fit;
}

int availableCores() { return platform::availableCores(); }

namespace {

struct CodedSegment {
  FileHandle file;
  Messages messages{Messages::Mode::kKept};
  int status = 0;
  int64_t runTotal = 0;
  int64_t length = 0;
  uint64_t hash = 0;
};


}  // namespace

namespace {

// The members with their files' sizes, which the plan needs; a file that
// cannot be opened is left out here, as the list would leave it out.
std::vector<ArchiveMember> withSizes(std::vector<ArchiveMember>& members, bool& leftOut) {
  std::vector<ArchiveMember> files;
  for (ArchiveMember& m : members) {
    FileHandle f(std::fopen(m.path.c_str(), "rb"));
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", systemError(displayName(m.stored)).c_str());
      leftOut = true;
      continue;
    }
    m.fileSize = ftello(f.get());
    files.push_back(m);
  }
  return files;
}

// Codes one segment (on a thread of its own) into a temporary file, and
// hashes what it wrote.
void codeSegment(const std::vector<ArchiveMember>& members, const std::string& archiveName,
                 const CreateOptions& options, CodedSegment& s) {
  s.file = makeTemporaryFile("temporary segment");
  StreamCoder stream;
  s.status = writePlainArchive(s.file.get(), archiveName, members, options, stream, s.messages, s.runTotal);
  ContentHash hash;
  std::rewind(s.file.get());
  s.length = hash.addToEnd(s.file.get());
  if (std::ferror(s.file.get())) throwSystemError("temporary segment");
  s.hash = hash.digest();
}

}  // namespace

int writeSegmentedArchive(FILE* archive, const std::string& archiveName, const CreateOptions& options,
                          std::vector<ArchiveMember> members, bool leftOut, int64_t& runTotal) {
  const std::vector<ArchiveMember> files = withSizes(members, leftOut);
  const std::vector<std::vector<ArchiveMember>> plan = planSegments(files, options.threads);
  const int level = options.levelChar - '0';
  const int threads = streamsThatFit(static_cast<int>(plan.size()), level, options.memoryLimit);

  std::fprintf(archive, "%s\r\n", kSegmentedHeader);

  int64_t total = 0;
  for (const ArchiveMember& f : files) total += f.fileSize;
  startProgress(static_cast<int>(plan.size()), total);
  std::vector<CodedSegment> coded(plan.size());
  std::vector<SegmentRecord> records(plan.size());
  int status = leftOut ? 1 : 0;
  runOrderedJobs(
      static_cast<int>(plan.size()), threads,
      [&](int k) {
        countProgressOnThisThread();
        codeSegment(plan[static_cast<size_t>(k)], archiveName, options, coded[static_cast<size_t>(k)]);
      },
      [&](int k) {
        CodedSegment& s = coded[static_cast<size_t>(k)];
        s.messages.release();
        status |= s.status;
        runTotal += s.runTotal;
        SegmentRecord& r = records[static_cast<size_t>(k)];
        r.length = s.length;
        r.hash = s.hash;
        for (const ArchiveMember& m : plan[static_cast<size_t>(k)])
          if (m.length >= 0)
            r.parts.push_back({m.offset, m.length, m.fileSize, m.stored.substr(m.partOf.size()), m.partOf});
        const std::string frame = segmentFrame(k, r);
        std::fwrite(frame.data(), 1, frame.size(), archive);
        r.position = ftello(archive);
        std::rewind(s.file.get());
        if (!copyToEnd(s.file.get(), archive))
          throwSystemError(std::ferror(archive) ? displayName(archiveName) : "temporary segment");
        s.file.reset();
      },
      showSharedProgress);
  clearProgress();
  const std::string index = segmentIndex(records, ftello(archive));
  std::fwrite(index.data(), 1, index.size(), archive);
  if (std::fflush(archive) != 0 || std::ferror(archive)) throwSystemError(displayName(archiveName));
  return status;
}

}  // namespace tolvy
