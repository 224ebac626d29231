// Segmented archives (--threads=N, N > 1) through the real binary: round
// trips at several levels and thread counts, the same bytes whatever the
// run, --split-segments, damaged containers, and the options' errors. A
// damaged container must end with exit status 1, extract the files of its
// sound segments identical, write nothing wrong and leave no temporary or
// part file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

using namespace tolvy_test;

const char kHeader[] = "tolvy segmented archive 1\r\n";
const char kDictionary[] = "temp_QEMT_dict1.dic";

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

std::string hex16(uint64_t h) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
  return buf;
}

// A set of input files, written into src, in the order they are given to
// the program.
struct Inputs {
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& f : files) n.push_back(f.first);
    return n;
  }
  void writeTo(const ScratchDir& dir) const {
    for (const auto& f : files) writeFile(dir.file(f.first), f.second);
  }
};

// About 1.1 MB (scale 1) in five files: with --threads=4 four segments,
// big.bin cut into parts across three of them.
Inputs synthetic(double scale = 1.0) {
  auto n = [scale](size_t b) { return static_cast<size_t>(b * scale); };
  Inputs in;
  in.files = {{"a.txt", proseText(n(200000), 1)},
              {"big.bin", binaryData(n(700000), 2)},
              {"c.txt", proseText(n(150000), 3)},
              {"d.dat", binaryData(n(40000), 4)},
              {"e.txt", proseText(3000, 5)}};
  return in;
}

std::vector<std::string> withArgs(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Where the segments and the index lie in a container, and which input
// files each segment holds (a whole file or a part of it).
struct Layout {
  struct Segment {
    size_t frame = 0, position = 0, length = 0;
    std::set<std::string> files;
  };
  std::vector<Segment> segments;
  size_t index = 0;  // where "index" begins
  size_t end = 0;    // where "end" begins
};

Layout layoutOf(const Bytes& arc) {
  Layout l;
  const std::string s = str(arc);
  const size_t endLine = s.rfind("end ", s.size() - 3);
  if (endLine == std::string::npos) return l;
  l.end = endLine;
  l.index = std::stoull(s.substr(endLine + 4));
  size_t at = s.find("\r\n", l.index) + 2;
  size_t frame = sizeof kHeader - 1;
  while (s.compare(at, 8, "segment ") == 0) {
    Layout::Segment seg;
    unsigned long long i, pos, len, parts;
    char hash[17];
    if (std::sscanf(s.c_str() + at, "segment %llu %llu %llu %16s %llu", &i, &pos, &len, hash, &parts) != 5) break;
    seg.frame = frame;
    seg.position = pos;
    seg.length = len;
    frame = pos + len;
    at = s.find("\r\n", at) + 2;
    std::map<std::string, std::string> partOf;  // member name -> file
    for (unsigned long long p = 0; p < parts; ++p) {
      // "part OFFSET LENGTH SIZE SUFFIX\tNAME"
      const size_t eol = s.find("\r\n", at), tab = s.find('\t', at);
      const size_t space = s.rfind(' ', tab);
      const std::string file = s.substr(tab + 1, eol - tab - 1);
      partOf[file + s.substr(space + 1, tab - space - 1)] = file;
      at = eol + 2;
    }
    // The plain archive's list: "SIZE\tNAME\r\n" lines after its first
    // line, up to 0x1A.
    size_t line = s.find("\r\n", pos) + 2;
    while (line < pos + len && s[line] != '\x1a') {
      const size_t tab = s.find('\t', line), eol = s.find("\r\n", line);
      const std::string name = s.substr(tab + 1, eol - tab - 1);
      seg.files.insert(partOf.count(name) ? partOf[name] : name);
      line = eol + 2;
    }
    l.segments.push_back(seg);
  }
  return l;
}

// Replaces the index text with edit(index) and rewrites the last line so
// that its hash holds for the new index.
void editIndex(Bytes& arc, const Layout& l, const std::function<void(std::string&)>& edit) {
  std::string s = str(arc);
  std::string index = s.substr(l.index, l.end - l.index);
  edit(index);
  const std::string end =
      "end " + std::to_string(l.index) + " " + hex16(XXH3_64bits(index.data(), index.size())) + "\r\n";
  arc = bytes(s.substr(0, l.index) + index + end);
}

// Creates an archive of `in` in store with the options, from src.
Bytes create(const ScratchDir& src, const ScratchDir& store, const std::vector<std::string>& options,
             const std::vector<std::string>& names, const std::string& env = "") {
  const RunResult r = run(env + "timeout -k 5 600 " + tolvyCommand(withArgs(withArgs(options, {store.file("arc")}), names)),
                          src.path());
  EXPECT_EQ(r.status, 0) << describeStatus(r.status) << r.err;
  Bytes b = readFile(store.file("arc"));
  std::remove(store.file("arc").c_str());
  return b;
}

// Every name in the extraction directory is an input file (or the
// dictionary file the program keeps there), identical to the original.
void expectOnlyIdenticalFiles(const ScratchDir& dst, const Inputs& in) {
  std::map<std::string, const std::string*> known;
  for (const auto& f : in.files) known[f.first] = &f.second;
  for (const auto& e : snapshot(dst.path())) {
    if (e.first == kDictionary) continue;
    const auto k = known.find(e.first);
    if (k == known.end()) {
      ADD_FAILURE() << "unexpected file in the extraction directory: " << e.first;
      continue;
    }
    EXPECT_TRUE(e.second.type == 'f' && e.second.data == *k->second) << e.first << " extracted wrong";
  }
  for (const std::string& t : temporaries(snapshot(dst.path()))) ADD_FAILURE() << "temporary left: " << t;
}

// --- Round trips ---------------------------------------------------------

std::vector<std::string> corpusSelection() {
  const std::string c = corpusDir();
  std::vector<std::string> names = {"grammar.lsp", "xargs.1", "fields.c", "cp.html"};
  if (!smallInputs())
    names = {"alice29.txt", "asyoulik.txt", "cp.html", "fields.c", "grammar.lsp",
             "kennedy.xls", "lcet10.txt",   "ptt5",    "sum",      "xargs.1"};
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(c + "/canterbury/" + n);
  return paths;
}

struct RoundTripCase {
  int level;
  int threads;
  std::vector<std::string> extra;
};

TEST(Segmented, CorpusRoundTrips) {
  if (corpusDir().empty()) GTEST_SKIP() << "no test corpus (../shared/corpus)";
  Inputs in;
  for (const std::string& p : corpusSelection()) in.files.push_back({p.substr(p.rfind('/') + 1), str(readFile(p))});
  in.files.push_back({"empty", ""});
  const std::vector<RoundTripCase> cases = {
      {0, 2, {}}, {0, 4, {}}, {1, 2, {}}, {1, 4, {}}, {2, 2, {}}, {2, 4, {}}, {1, 3, {"--checksums", "--attributes"}}};
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", --threads=" + std::to_string(c.threads) +
                 (c.extra.empty() ? "" : " " + c.extra[0] + " " + c.extra[1]));
    ScratchDir src, dst, store;
    in.writeTo(src);
    // Every file, so that a file cut into parts gets its mode back too.
    for (const auto& f : in.files) ASSERT_EQ(chmod(src.file(f.first).c_str(), 0640), 0);
    std::vector<std::string> opts = withArgs({"--threads=" + std::to_string(c.threads), "-" + std::to_string(c.level)},
                                             c.extra);
    const RunResult made = runBounded(src.path(), withArgs(withArgs(opts, {store.file("arc")}), in.names()), 600);
    ASSERT_EQ(made.status, 0) << describeStatus(made.status) << made.err;
    const Bytes arc = readFile(store.file("arc"));
    ASSERT_GE(arc.size(), sizeof kHeader - 1);
    EXPECT_EQ(std::string(arc.begin(), arc.begin() + sizeof kHeader - 1), kHeader);
    const RunResult x = runBounded(dst.path(), {store.file("arc")}, 600);
    EXPECT_EQ(x.status, 0) << describeStatus(x.status) << x.err;
    for (const auto& f : in.files)
      EXPECT_TRUE(exists(dst.file(f.first)) && str(readFile(dst.file(f.first))) == f.second) << f.first;
    expectOnlyIdenticalFiles(dst, in);
    if (!c.extra.empty())
      for (const auto& f : in.files) {
        struct stat st;
        ASSERT_EQ(stat(dst.file(f.first).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << f.first << ": --attributes: the permission bits were not kept";
      }
    const RunResult t = runBounded(dst.path(), {"--test", store.file("arc")}, 600);
    EXPECT_EQ(t.status, 0) << describeStatus(t.status) << t.err;
    // Compared against the originals: each identical.
    const RunResult cmp = runBounded(src.path(), {store.file("arc")}, 600);
    EXPECT_EQ(cmp.status, 0) << cmp.err;
    const RunResult l = runBounded(dst.path(), {"--list", store.file("arc")}, 60);
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.out.find(".part-"), std::string::npos) << l.out;
    for (const auto& f : in.files) {
      const size_t at = l.out.find("  " + f.first + "\n");
      EXPECT_EQ(occurrences(l.out, "  " + f.first + "\n"), 1u) << f.first << ":\n" << l.out;
      if (at == std::string::npos) continue;
      const size_t start = l.out.rfind('\n', at) + 1;  // npos + 1 = 0
      const std::string line = l.out.substr(start, at + 2 - start);  // "SIZE  [fields  ]"
      EXPECT_EQ(line.substr(line.find_first_not_of(' ')).compare(0, std::to_string(f.second.size()).size() + 2,
                                                                std::to_string(f.second.size()) + "  "),
                0)
          << f.first << ": " << line;
    }
  }
}

// --- The same bytes ------------------------------------------------------

bool kernelRuns(const char* kernel) {
#if defined(__x86_64__) || defined(__i386__)
  if (std::string(kernel) == "avx2") return __builtin_cpu_supports("avx2");
  if (std::string(kernel) == "sse2") return __builtin_cpu_supports("sse2");
#else
  if (std::string(kernel) != "scalar") return false;
#endif
  return true;
}

TEST(Segmented, SameBytesWhateverTheRun) {
  const Inputs in = synthetic(smallInputs() ? 0.3 : 0.5);
  ScratchDir src, store;
  in.writeTo(src);
  const std::vector<std::string> names = in.names();
  const Bytes first = create(src, store, {"--threads=4", "-1"}, names);
  ASSERT_EQ(layoutOf(first).segments.size(), 4u);
  EXPECT_TRUE(create(src, store, {"--threads=4", "-1"}, names) == first) << "two runs, two archives";
  // A smaller cap on the streams at once only changes when each is coded.
  EXPECT_TRUE(create(src, store, {"--threads=4", "--memory=1", "-1"}, names) == first) << "--memory";
  for (const char* kernel : {"scalar", "sse2", "avx2"}) {
    if (!kernelRuns(kernel)) continue;
    EXPECT_TRUE(create(src, store, {"--threads=4", "-1"}, names, std::string("TOLVY_KERNEL=") + kernel + " ") == first)
        << "kernel " << kernel;
  }
  // One thread is the plain format, byte for byte.
  const Bytes plain = create(src, store, {"-1"}, names);
  EXPECT_EQ(str(plain).compare(0, 7, "tolvy -"), 0);
  EXPECT_TRUE(create(src, store, {"--threads=1", "-1"}, names) == plain) << "--threads=1 changed the archive";

  // Archives of 2, 3 and 8 segments, each decoded on one thread and on
  // the default number, all give back the inputs.
  for (int n : {2, 3, 8}) {
    const Bytes arc = create(src, store, {"--threads=" + std::to_string(n), "-1"}, names);
    writeFile(store.file("arc"), arc);
    for (const char* decode : {"--threads=1", "--threads=0"}) {
      SCOPED_TRACE(std::to_string(n) + " threads, decoded with " + decode);
      ScratchDir dst;
      const RunResult x = runBounded(dst.path(), {decode, store.file("arc")}, 600);
      EXPECT_EQ(x.status, 0) << describeStatus(x.status) << x.err;
      for (const auto& f : in.files) EXPECT_TRUE(exists(dst.file(f.first))) << f.first;
      expectOnlyIdenticalFiles(dst, in);
      const RunResult out = runBounded(dst.path(), {decode, "--stdout", store.file("arc"), "a.txt"}, 600);
      EXPECT_EQ(out.status, 0) << out.err;
      EXPECT_TRUE(out.out == in.files[0].second) << "--stdout a.txt";
    }
  }
}

// --- --split-segments ----------------------------------------------------

TEST(Segmented, SplitSegmentsGivesPlainArchives) {
  const Inputs in = synthetic(smallInputs() ? 0.3 : 1.0);
  ScratchDir src, store, split, dst;
  in.writeTo(src);
  const Bytes arc = create(src, store, {"--threads=4", "-1"}, in.names());
  writeFile(store.file("arc"), arc);
  EXPECT_NE(str(arc).compare(0, 7, "tolvy -"), 0) << "a plain reader would take the container for an archive";
  const RunResult s = runBounded(store.path(), {"--split-segments", store.file("arc"), split.path()}, 120);
  ASSERT_EQ(s.status, 0) << describeStatus(s.status) << s.err;
  const Tree parts = snapshot(split.path());
  size_t segments = 0;
  for (const auto& e : parts) {
    if (e.first.compare(0, 8, "segment-") != 0 || e.first.size() < 4 ||
        e.first.compare(e.first.size() - 4, 4, ".tlv") != 0)
      continue;
    ++segments;
    SCOPED_TRACE(e.first);
    EXPECT_EQ(e.second.data.compare(0, 7, "tolvy -"), 0);
    const RunResult x = runBounded(dst.path(), {split.file(e.first)}, 300);
    EXPECT_EQ(x.status, 0) << describeStatus(x.status) << x.err;
  }
  EXPECT_EQ(segments, 4u);
  for (const char* name : {"segment-000.tlv", "segment-003.tlv"}) EXPECT_TRUE(exists(split.file(name))) << name;
  // The note's cat lines join the parts into the originals.
  size_t cats = 0;
  for (size_t cat = s.out.find("cat "); cat != std::string::npos; cat = s.out.find("cat ", cat + 1)) {
    const std::string line = s.out.substr(cat, s.out.find('\n', cat) - cat);
    const RunResult joined = run(line, dst.path());
    EXPECT_EQ(joined.status, 0) << line << joined.err;
    ++cats;
  }
  EXPECT_GE(cats, 1u) << s.out;
  for (const auto& f : in.files)
    EXPECT_TRUE(exists(dst.file(f.first)) && str(readFile(dst.file(f.first))) == f.second) << f.first;
}

// --- Damaged containers --------------------------------------------------

struct Damage {
  const char* what;
  // Changes the archive; returns the segments left sound.
  std::function<std::set<size_t>(Bytes&, const Layout&)> apply;
  std::set<std::string> notExtracted;  // files not extracted although their segments are sound
  const char* message;                 // in the program's errors, "" for any
};

std::set<size_t> allBut(const Layout& l, std::set<size_t> damaged) {
  std::set<size_t> sound;
  for (size_t i = 0; i < l.segments.size(); ++i)
    if (!damaged.count(i)) sound.insert(i);
  return sound;
}

// Changes one number in the index's part line for `file` that lies in
// segment `seg` (field 1: OFFSET, 2: LENGTH, 3: SIZE) by `delta`.
void editPartField(std::string& index, const std::string& file, size_t seg, int field, long long delta) {
  size_t at = index.find("segment " + std::to_string(seg) + " ");
  ASSERT_NE(at, std::string::npos);
  // The segment's part line of that file (a segment may hold two).
  size_t eol;
  for (;;) {
    at = index.find("\r\n", at) + 2;
    ASSERT_EQ(index.compare(at, 5, "part "), 0) << "no part line of " << file << " in segment " << seg;
    eol = index.find("\r\n", at);
    if (index.substr(at, eol - at).find("\t" + file) != std::string::npos) break;
  }
  size_t start = at + 5;
  for (int f = 1; f < field; ++f) start = index.find(' ', start) + 1;
  const size_t stop = index.find(' ', start);
  const long long value = std::stoll(index.substr(start, stop - start)) + delta;
  index.replace(start, stop - start, std::to_string(value));
}

// The segments after the first that hold a part of big.bin.
std::vector<size_t> partSegments(const Layout& l) {
  std::vector<size_t> v;
  for (size_t i = 0; i < l.segments.size(); ++i)
    if (l.segments[i].files.count("big.bin")) v.push_back(i);
  return v;
}

void checkDamage(const Inputs& in, const Bytes& good, const Layout& layout, const Damage& d) {
  SCOPED_TRACE(d.what);
  ScratchDir store, dst;
  Bytes arc = good;
  const std::set<size_t> sound = d.apply(arc, layout);
  writeFile(store.file("arc"), arc);
  const Tree before = snapshot(store.path());

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{store.file("arc")}, {"--threads=2", store.file("arc")}}) {
    ScratchDir out;
    const RunResult x = runBounded(out.path(), args, 300);
    EXPECT_EQ(x.status, 1) << describeStatus(x.status) << x.err;
    if (*d.message) {
      EXPECT_NE(x.err.find(d.message), std::string::npos) << x.err;
    }
    // The files whose every segment is sound come out whole; nothing else
    // is written, wrong or in part.
    std::set<std::string> expected;
    for (const auto& f : in.files) expected.insert(f.first);
    for (size_t i = 0; i < layout.segments.size(); ++i)
      if (!sound.count(i))
        for (const std::string& f : layout.segments[i].files) expected.erase(f);
    for (const std::string& f : d.notExtracted) expected.erase(f);
    for (const std::string& f : expected) EXPECT_TRUE(exists(out.file(f))) << f << " of a sound segment is missing";
    // A damaged segment's files, and a file whose parts do not add up, are
    // not extracted at all (not even in part).
    for (const auto& f : in.files)
      if (!expected.count(f.first)) {
        EXPECT_FALSE(exists(out.file(f.first))) << f.first << " was extracted";
      }
    expectOnlyIdenticalFiles(out, in);
  }
  const RunResult t = runBounded(dst.path(), {"--test", store.file("arc")}, 300);
  EXPECT_EQ(t.status, 1) << describeStatus(t.status) << t.err;
  const RunResult l = runBounded(dst.path(), {"--list", store.file("arc")}, 60);
  EXPECT_TRUE(isProgramStatus(l.status)) << describeStatus(l.status) << l.err;
  EXPECT_TRUE(snapshot(store.path()) == before) << "the archive's directory changed";
}

std::vector<Damage> damages() {
  auto cut = [](Bytes& a, size_t at) { a.resize(at); };
  return {
      {"cut inside the index",
       [&](Bytes& a, const Layout& l) {
         cut(a, l.index + 20);
         return allBut(l, {});
       },
       {},
       "its index is damaged"},
      {"cut inside the last segment",
       [&](Bytes& a, const Layout& l) {
         const auto& last = l.segments.back();
         cut(a, last.position + last.length / 2);
         return allBut(l, {l.segments.size() - 1});
       },
       {},
       ""},
      {"cut inside the first segment's frame",
       [&](Bytes& a, const Layout& l) {
         cut(a, l.segments[0].frame + 10);
         return std::set<size_t>{};
       },
       {},
       ""},
      {"a byte flipped in segment 1",
       [](Bytes& a, const Layout& l) {
         const auto& s = l.segments[1];
         a[s.position + s.length - 100] ^= 0x20;
         return allBut(l, {1});
       },
       {},
       "segment 1 does not hold what its check says; its files are not extracted"},
      {"segments 1 and 2 swapped",
       [](Bytes& a, const Layout& l) {
         const auto &s1 = l.segments[1], &s2 = l.segments[2];
         Bytes b(a.begin(), a.begin() + s1.frame);
         b.insert(b.end(), a.begin() + s2.frame, a.begin() + s2.position + s2.length);
         b.insert(b.end(), a.begin() + s1.frame, a.begin() + s1.position + s1.length);
         b.insert(b.end(), a.begin() + s2.position + s2.length, a.end());
         a = b;
         return allBut(l, {1, 2});
       },
       {},
       ""},
      {"index: segment 2 placed over segment 1",
       [](Bytes& a, const Layout& l) {
         editIndex(a, l, [&](std::string& index) {
           const std::string from = "segment 2 " + std::to_string(l.segments[2].position) + " ";
           const size_t at = index.find(from);
           ASSERT_NE(at, std::string::npos);
           index.replace(at, from.size(), "segment 2 " + std::to_string(l.segments[1].position + 10) + " ");
         });
         // The index no longer holds together: the frames, intact, are read.
         return allBut(l, {});
       },
       {},
       "the places it gives the segments overlap"},
      {"index: a part's file size one more",
       [](Bytes& a, const Layout& l) {
         const size_t seg = partSegments(l).at(1);
         editIndex(a, l, [&](std::string& index) { editPartField(index, "big.bin", seg, 3, 1); });
         return allBut(l, {});
       },
       {"big.bin"},
       "big.bin"},
      {"index: a part's length one less",
       [](Bytes& a, const Layout& l) {
         const size_t seg = partSegments(l).at(1);
         editIndex(a, l, [&](std::string& index) { editPartField(index, "big.bin", seg, 2, -1); });
         return allBut(l, {});
       },
       {"big.bin"},
       "big.bin"},
      {"index: the boundary between two parts moved (the parts still cover the file; the lists disagree)",
       [](Bytes& a, const Layout& l) {
         const size_t first = partSegments(l).at(0), second = partSegments(l).at(1);
         editIndex(a, l, [&](std::string& index) {
           editPartField(index, "big.bin", first, 2, -1);
           editPartField(index, "big.bin", second, 1, -1);
           editPartField(index, "big.bin", second, 2, 1);
         });
         return allBut(l, {});
       },
       {"big.bin"},
       "a part's size in the list is not the size the index gives"},
      {"index: a part's offset moved",
       [](Bytes& a, const Layout& l) {
         const size_t seg = partSegments(l).at(1);
         editIndex(a, l, [&](std::string& index) { editPartField(index, "big.bin", seg, 1, 7); });
         return allBut(l, {});
       },
       {"big.bin"},
       "big.bin"},
  };
}

void damageTable(double scale, bool all) {
  const Inputs in = synthetic(scale);
  ScratchDir src, store;
  in.writeTo(src);
  const Bytes good = create(src, store, {"--threads=4", "-1"}, in.names());
  const Layout layout = layoutOf(good);
  ASSERT_EQ(layout.segments.size(), 4u);
  ASSERT_GE(partSegments(layout).size(), 2u) << "big.bin was not cut into parts";
  for (const Damage& d : damages())
    if (all || std::string(d.what).find("flipped") != std::string::npos)
      checkDamage(in, good, layout, d);
}

TEST(Segmented, DamagedContainers) { damageTable(smallInputs() ? 0.3 : 0.5, true); }

// For the ThreadSanitizer run (make test-tsan): small inputs, level 1,
// a round trip on four threads and a segment whose check fails.
TEST(SegmentedThreads, SmallRoundTripAndDamage) {
  const Inputs in = synthetic(0.3);
  ScratchDir src, store, dst;
  in.writeTo(src);
  writeFile(store.file("arc"), create(src, store, {"--threads=4", "-1"}, in.names()));
  const RunResult x = runBounded(dst.path(), {"--threads=4", store.file("arc")}, 600);
  EXPECT_EQ(x.status, 0) << describeStatus(x.status) << x.err;
  for (const auto& f : in.files) EXPECT_TRUE(exists(dst.file(f.first))) << f.first;
  expectOnlyIdenticalFiles(dst, in);
  damageTable(0.3, false);
}

// --- Options -------------------------------------------------------------

TEST(Segmented, OptionErrors) {
  ScratchDir dir;
  writeFile(dir.file("a.txt"), proseText(2000, 9));
  ASSERT_EQ(runBounded(dir.path(), {"--threads=2", "-1", "arc", "a.txt"}, 60).status, 0);
  const std::vector<std::vector<std::string>> refused = {
      {"--threads=abc", "-1", "arc2", "a.txt"}, {"--threads=-1", "-1", "arc2", "a.txt"},
      {"--threads=", "-1", "arc2", "a.txt"},    {"--threads=1025", "-1", "arc2", "a.txt"},
      {"--memory=xyz", "-1", "arc2", "a.txt"},  {"--threads=2", "--list", "arc"},
      {"--memory=1G", "--list", "arc"},         {"--threads=2", "--split-segments", "arc", "."}};
  for (const auto& args : refused) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = runBounded(dir.path(), args, 60);
    EXPECT_EQ(r.status, 1) << describeStatus(r.status) << r.err;
    EXPECT_NE(r.err.find(args[0].substr(0, args[0].find('='))), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.file("arc2")));
  }
}

// No file at all (an empty directory): one segment with an empty list,
// read back as an archive of no files.
TEST(Segmented, EmptyListIsOneEmptySegment) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0755), 0);
  const RunResult made = runBounded(dir.path(), {"--threads=4", "-1", "arc", "empty"}, 60);
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult l = runBounded(dir.path(), {"--list", "arc"}, 60);
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.out.find("1 segment\n"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("in 0 files"), std::string::npos) << l.out;
  EXPECT_EQ(runBounded(dir.path(), {"--test", "arc"}, 60).status, 0);
}

// Compared with the files that stand there, a split file is reported once,
// where it first differs in the whole file (the last byte, in its last
// part), or as longer.
TEST(Segmented, ComparingASplitFileSaysWhereItDiffers) {
  ScratchDir dir;
  const std::string text = proseText(200000, 5);
  writeFile(dir.file("t.txt"), text);
  ASSERT_EQ(runBounded(dir.path(), {"--threads=2", "-1", "arc", "t.txt"}, 120).status, 0);
  ASSERT_NE(str(readFile(dir.file("arc"))).find("\tt.txt\r\n"), std::string::npos) << "t.txt was not cut into parts";
  std::string changed = text;
  changed.back() ^= 1;
  writeFile(dir.file("t.txt"), changed);
  RunResult r = runBounded(dir.path(), {"arc"}, 120);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("t.txt: differ at " + std::to_string(text.size() - 1) + ":"), std::string::npos) << r.out;
  writeFile(dir.file("t.txt"), text + "x");
  r = runBounded(dir.path(), {"arc"}, 120);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("t.txt: file is longer"), std::string::npos) << r.out;
  writeFile(dir.file("t.txt"), text);
  r = runBounded(dir.path(), {"arc"}, 120);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("t.txt: identical"), std::string::npos) << r.out;
}

}  // namespace
