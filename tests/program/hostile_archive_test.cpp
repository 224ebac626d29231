// Damaged and hostile archives through the real program: cut short, bits
// flipped, list lines with sizes that are not sizes, names that lead out of
// the extraction directory or hold control bytes, symbolic links in the way,
// a file listed twice, an unknown type byte and a text stream with a wild
// length. Whatever the archive, a run must end by itself with exit 0 or 1
// (never a signal or a sanitizer's report), say why on stderr when it
// fails, write nothing outside its directory, change no file that was
// there, and leave no partial file under a stored name and no temporary.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_support.h"

namespace {

using namespace tolvy_test;

const char kDictionary[] = "temp_QEMT_dict1.dic";

// The files every archive holds, by name.
const std::map<std::string, std::string>& originals() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> f;
    f["text.txt"] = proseText(5000, 1);
    f["data.bin"] = binaryData(3000, 2);
    std::string exe = "MZ" + binaryData(1500, 3);
    for (size_t i = 40; i + 5 < exe.size(); i += 37) exe[i] = '\xe8';  // calls for the x86 transform
    f["prog.exe"] = exe;
    return f;
  }();
  return files;
}

// An archive as the program writes it, with where its parts are.
struct Base {
  int level = 0;
  std::string bytes;
  size_t ctrlZ = 0;                                 // offset of the 0x1A
  std::vector<std::string> names;                   // in archive order
  std::vector<std::pair<size_t, size_t>> regions;  // each file's coded bytes [begin, end)
};

// The archive the program writes of files (name -> bytes), coded in the
// order of names, at level with the options before it (such as
// "--checksums").
Base makeBase(int level, const std::map<std::string, std::string>& files, const std::vector<std::string>& names,
              const std::vector<std::string>& options = {}) {
  Base b;
  b.level = level;
  ScratchDir src;
  for (const std::string& n : names) writeFile(src.file(n), files.at(n));
  std::vector<std::string> args = options;
  args.push_back("-" + std::to_string(level));
  args.push_back("arc");
  args.insert(args.end(), names.begin(), names.end());
  const RunResult c = run(tolvyCommand(args), src.path());
  EXPECT_EQ(c.status, 0) << c.err;
  const Bytes arc = readFile(src.file("arc"));
  b.bytes.assign(arc.begin(), arc.end());
  b.ctrlZ = b.bytes.find('\x1a');
  // One output line per file: "<size>\t<name>: ... -> <coded bytes>   ".
  size_t at = b.ctrlZ + 1;
  size_t lineStart = 0;
  for (size_t nl; (nl = c.out.find('\n', lineStart)) != std::string::npos; lineStart = nl + 1) {
    const std::string line = c.out.substr(lineStart, nl - lineStart);
    const size_t tab = line.find('\t'), colon = line.find(": "), arrow = line.rfind(" -> ");
    if (tab == std::string::npos || colon == std::string::npos || arrow == std::string::npos) continue;
    b.names.push_back(line.substr(tab + 1, colon - tab - 1));
    const size_t n = std::stoul(line.substr(arrow + 4));
    b.regions.push_back({at, at + n});
    at += n;
  }
  EXPECT_EQ(b.names.size(), names.size()) << c.out;
  return b;
}

const Base& base(int level) {
  static std::mutex lock;
  static std::map<int, Base> made;
  std::lock_guard<std::mutex> guard(lock);
  auto found = made.find(level);
  if (found != made.end()) return found->second;
  return made[level] = makeBase(level, originals(), {"text.txt", "data.bin", "prog.exe"});
}

// The list as the program reads it: (size text, name) per line.
std::vector<std::pair<std::string, std::string>> listOf(const std::string& arc) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t at = arc.find('\n');
  if (at == std::string::npos) return lines;
  for (++at; at < arc.size() && arc[at] != '\x1a';) {
    const size_t nl = arc.find('\n', at);
    std::string line = arc.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    const size_t stop = line.find('\x1a');
    if (stop != std::string::npos) line.resize(stop);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    const size_t tab = line.find('\t');
    lines.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
    if (nl == std::string::npos || stop != std::string::npos) break;
    at = nl + 1;
  }
  return lines;
}

// Replaces list line `index` (0 = the first file) by `line` (without CRLF).
std::string withListLine(const Base& b, size_t index, const std::string& line) {
  std::string arc = b.bytes;
  size_t start = arc.find('\n') + 1;
  for (size_t i = 0; i < index; ++i) start = arc.find('\n', start) + 1;
  const size_t end = arc.find("\r\n", start);
  return arc.replace(start, end - start, line);
}

enum Expect { kExit0 = 0, kExit1 = 1, kEither = 2 };
// kTamper: a changed byte that, like a flip, can make a file decode wrong
// in a way the format cannot see, with the damage showing only later.
enum Kind { kPlain, kCut, kFlip, kTamper };

struct Case {
  std::string label;
  std::string archive;  // "@ROOT@" stands for the scratch root
  Expect expect = kExit1;
  Kind kind = kPlain;
  int level = 0;
  size_t cutBytes = 0;
  // Prepares root/work (the current directory) and root/outside.
  std::function<void(const std::string& root)> setup;
  std::map<std::string, std::string> storedAs;  // stored name -> original name, where they differ
  bool nothingExtracted = false;
  std::vector<std::string> extracted;  // must be there, identical
  std::vector<std::string> onStderr;   // must be named on stderr when the run fails
  std::string forbidden;               // bytes that must not reach the output
  std::string onOutput;                // must appear on stdout or stderr
  // A file size limit in 512-byte blocks (dash's unit), for cases that
  // must write little; a write beyond it fails as "File too large".
  long fileLimitBlocks = 131072;
  // A CPU-time limit in seconds for cases that must end at once rather
  // than decode for as long as a wild size says (0: none); far above what
  // the run needs, so it catches a runaway, not a slow machine.
  int cpuSeconds = 0;
  // The files the archive was made of, by name; null: originals().
  const std::map<std::string, std::string>* files = nullptr;
  // Also run --test on the archive: its exit status must be extraction's.
  bool alsoTest = false;
};

struct Outcome {
  std::string failure;  // "" when the case holds
  int status = -1;
  bool wrongFile = false;  // exit 0 with a file unlike its original
  std::map<std::string, std::string> wrongFiles;  // those files' names and bytes
  bool testOk = false;  // --test (Case::alsoTest) said "ok" of a file
};

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

int caseSeconds() { return smallInputs() ? 180 : 40; }

Outcome runCase(const Case& c) {
  Outcome o;
  const std::map<std::string, std::string>& files = c.files ? *c.files : originals();
  ScratchDir dir;
  const std::string root = dir.path();
  run("mkdir work outside && echo keep > outside/keep.txt", root);
  const std::string arc = replaceAll(c.archive, "@ROOT@", root);
  writeFile(dir.file("arc"), arc);
  if (c.setup) c.setup(root);
  const Tree before = snapshot(root);
  const RunResult r = c.cpuSeconds > 0
                          ? run("ulimit -t " + std::to_string(c.cpuSeconds) + "; ulimit -f " +
                                    std::to_string(c.fileLimitBlocks) + "; timeout -k 5 " +
                                    std::to_string(caseSeconds()) + " " + tolvyCommand({"../arc"}),
                                root + "/work")
                          : runBounded(root + "/work", {"../arc"}, caseSeconds(), "", c.fileLimitBlocks);
  if ((r.out + r.err).find("File too large") != std::string::npos) o.failure += "wrote past the file size limit; ";
  const Tree after = snapshot(root);
  o.status = r.status;
  std::string& f = o.failure;
  if (!isProgramStatus(r.status)) f += describeStatus(r.status) + "; ";
  if (isProgramStatus(r.status) && c.expect != kEither && r.status != c.expect)
    f += "exit " + std::to_string(r.status) + ", expected " + std::to_string(c.expect) + "; ";
  // A comparison that finds a difference says so on standard output.
  if (r.status == 1 && r.err.empty() && r.out.find("differ at") == std::string::npos &&
      r.out.find("file is longer") == std::string::npos)
    f += "exit 1 with no message; ";
  const std::string bad = rawControlBytes(r.out + r.err);
  if (!bad.empty()) f += "raw control bytes in the output: " + bad;
  for (char ch : c.forbidden)
    if ((r.out + r.err).find(ch) != std::string::npos) f += "a name's raw byte reached the output; ";
  if (!c.onOutput.empty() && (r.out + r.err).find(c.onOutput) == std::string::npos)
    f += "no \"" + c.onOutput + "\" in the output; ";
  if (r.status == 1)
    for (const std::string& n : c.onStderr)
      if (r.err.find(n) == std::string::npos) f += "stderr does not name " + n + "; ";

  for (const std::string& t : temporaries(after)) f += "temporary left: " + t + "; ";
  // Stored names and what each must hold (the first line of a name wins).
  std::map<std::string, const std::string*> expected;
  for (const auto& line : listOf(arc)) {
    // A stored name with a leading "/" is extracted without it.
    const std::string key = line.second.substr(std::min(line.second.find_first_not_of('/'), line.second.size()));
    if (expected.count(key)) continue;
    std::string original = line.second;
    for (const auto& stored : c.storedAs)
      if (replaceAll(stored.first, "@ROOT@", root) == line.second) original = stored.second;
    auto o2 = files.find(original);
    const bool sameSize = o2 != files.end() && line.first == std::to_string(o2->second.size());
    expected[key] = sameSize ? &o2->second : nullptr;
  }
  const std::string dict = std::string("work/") + kDictionary;
  for (const auto& e : before) {
    if (e.first == dict) continue;
    auto a = after.find(e.first);
    if (a == after.end())
      f += e.first + " was removed; ";
    else if (a->second != e.second)
      f += e.first + " was changed; ";
  }
  for (const auto& e : after) {
    if (e.first == dict) {
      if (e.second.type != 'f' || e.second.data != std::string(builtInDictionary().begin(), builtInDictionary().end()))
        f += "the dictionary file is not a plain copy of the built-in one; ";
      continue;
    }
    if (before.count(e.first) || !temporaries({{e.first, e.second}}).empty()) continue;
    const bool inWork = e.first.compare(0, 5, "work/") == 0;
    if (inWork && e.second.type == 'd') {
      // The parent directories of a stored name are made as needed.
      const std::string subdir = e.first.substr(5) + "/";
      bool parent = false;
      for (const auto& x : expected) parent = parent || x.first.compare(0, subdir.size(), subdir) == 0;
      if (parent) continue;
    }
    auto x = inWork ? expected.find(e.first.substr(5)) : expected.end();
    if (x == expected.end() || e.second.type != 'f') {
      f += "unexpected " + std::string(1, e.second.type) + " " + e.first + "; ";
      continue;
    }
    if (c.nothingExtracted) f += e.first.substr(5) + " extracted though the list is bad; ";
    if (x->second && *x->second == e.second.data) continue;
    if (r.status == 0 && c.kind != kPlain) {
      o.wrongFile = true;  // damage the format cannot see
      o.wrongFiles[e.first.substr(5)] = e.second.data;
    } else if (!((c.kind == kFlip || c.kind == kTamper) &&
               (!x->second || e.second.data.size() == x->second->size())))
      // A flip can make a file decode wrong undetectably and the damage
      // show only later; it is still complete. A flipped list line has no
      // original to compare with.
      f += e.first.substr(5) + " left partial or wrong; ";
  }
  for (const std::string& n : c.extracted) {
    auto a = after.find("work/" + n);
    auto s = c.storedAs.find(n);
    const std::string& want = files.at(s != c.storedAs.end() ? s->second : n);
    if (a == after.end() || a->second.data != want) f += n + " not extracted identical; ";
  }
  if (c.alsoTest) {
    ScratchDir testDir;
    writeFile(testDir.file("arc"), arc);
    const RunResult t = runBounded(testDir.path(), {"--test", "arc"}, caseSeconds());
    o.testOk = t.out.find(": ok\n") != std::string::npos;
    if (!isProgramStatus(t.status)) f += "--test: " + describeStatus(t.status) + "; ";
    if (t.status != r.status)
      f += "--test exit " + std::to_string(t.status) + ", extraction exit " + std::to_string(r.status) + "; ";
    if (t.status == 1 && t.err.empty()) f += "--test exit 1 with no message; ";
    for (const auto& e : snapshot(testDir.path()))
      if (e.first != "arc" && e.first != kDictionary) f += "--test wrote " + e.first + "; ";
  }
  if (!f.empty()) f += "\n  stdout: " + r.out.substr(0, 600) + "\n  stderr: " + r.err.substr(0, 600);
  return o;
}

// Runs the cases on a few threads; reports failures, and per level the
// cases of each kind that ended with exit 0 and a wrong file.
struct Tally {
  std::map<int, int> cutsShort, cutsShortCaught, flips, flipsWrong;
  std::vector<Outcome> outcomes;  // one per case, in order
};

Tally runCases(const std::vector<Case>& cases) {
  std::vector<Outcome> outcomes(cases.size());
  std::atomic<size_t> next{0};
  const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < cases.size();) outcomes[i] = runCase(cases[i]);
    });
  for (std::thread& t : pool) t.join();
  Tally tally;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& o = outcomes[i];
    if (!o.failure.empty()) ADD_FAILURE() << c.label << ": " << o.failure;
    if (c.kind == kCut && c.level > 0 && c.cutBytes >= 1 && c.cutBytes <= 14) {
      ++tally.cutsShort[c.level];
      if (o.status == 1) ++tally.cutsShortCaught[c.level];
    }
    if (c.kind == kCut && c.level > 0 && c.cutBytes >= 15 && o.status == 0)
      std::printf("%s: not caught (a cut of %zu bytes decoded to a plausible ending)\n", c.label.c_str(),
                  c.cutBytes);
    if (c.kind == kFlip) {
      ++tally.flips[c.level];
      if (o.wrongFile) ++tally.flipsWrong[c.level];
    }
  }
  for (const auto& e : tally.cutsShort)
    std::printf("level %d: %d of %d cuts of 1-14 bytes caught\n", e.first, tally.cutsShortCaught[e.first], e.second);
  for (const auto& e : tally.flips)
    std::printf("level %d: %d of %d bit flips ended exit 0 with a wrong file\n", e.first, tally.flipsWrong[e.first],
                e.second);
  tally.outcomes = std::move(outcomes);
  return tally;
}

const int kLevels[] = {0, 1, 2, 5};

// countLongMisses: a cut of 15 bytes or more that decodes to an ending
// consistent in every way the format can check (exit 0, a wrong last file)
// is counted and printed instead of failing; only a checksum can see it.
Case cutCase(const Base& b, size_t keep, bool countLongMisses = false) {
  Case c;
  c.level = b.level;
  c.kind = kCut;
  c.cutBytes = b.bytes.size() - keep;
  c.label = "level " + std::to_string(b.level) + " cut to " + std::to_string(keep) + " of " +
            std::to_string(b.bytes.size()) + " bytes";
  c.archive = b.bytes.substr(0, keep);
  c.expect = b.level > 0 && keep > b.ctrlZ && (c.cutBytes <= 14 || countLongMisses) ? kEither : kExit1;
  if (keep <= b.ctrlZ) c.nothingExtracted = true;
  // Files whose coded bytes are all there (with the coder's look-ahead at
  // the levels that code) come out whole.
  for (size_t i = 0; i < b.names.size(); ++i)
    if (b.regions[i].second + (b.level > 0 ? 8 : 0) <= keep) c.extracted.push_back(b.names[i]);
  if (keep > b.ctrlZ) c.onStderr.push_back("truncated or damaged");
  return c;
}

// Cut points: in the header and the list, around the 0x1A, inside every
// file's coded bytes, and every cut of up to `tail` bytes from the end.
std::vector<size_t> cutPoints(const Base& b, size_t inner, size_t tail) {
  std::set<size_t> keep = {0, 5, b.ctrlZ - 3, b.ctrlZ, b.ctrlZ + 1, b.ctrlZ + 2, b.ctrlZ + 5};
  for (const auto& r : b.regions) {
    keep.insert(r.first + 1);
    keep.insert(r.second - 1);
    for (size_t k = 1; k <= inner; ++k) keep.insert(r.first + (r.second - r.first) * k / (inner + 1));
  }
  const size_t n = b.bytes.size();
  for (size_t t = 1; t <= tail && t < n - b.ctrlZ; ++t) keep.insert(n - t);
  for (size_t t : {15, 16, 20, 30, 50})
    if (t < n - b.ctrlZ) keep.insert(n - t);
  std::vector<size_t> out;
  for (size_t k : keep)
    if (k < n) out.push_back(k);
  return out;
}

TEST(HostileArchive, CutShort) {
  std::vector<Case> cases;
  for (int level : kLevels) {
    const Base& b = base(level);
    for (size_t keep : cutPoints(b, smallInputs() ? 1 : 3, smallInputs() ? 4 : 16)) cases.push_back(cutCase(b, keep));
  }
  runCases(cases);
}

Case flipCase(const Base& b, size_t offset, int bit) {
  Case c;
  c.level = b.level;
  c.kind = kFlip;
  c.expect = kEither;
  c.label = "level " + std::to_string(b.level) + " bit " + std::to_string(bit) + " of byte " + std::to_string(offset) +
            " flipped";
  c.archive = b.bytes;
  c.archive[offset] = static_cast<char>(c.archive[offset] ^ (1 << bit));
  return c;
}

std::vector<Case> flipCases(const Base& b, size_t coded) {
  // The header (the level character only by its lowest bit, which keeps the
  // level at most 5), a size digit, a name, the TAB, the 0x1A, then the
  // coded stream at even steps and its last byte.
  std::vector<Case> cases = {flipCase(b, 0, 2), flipCase(b, 7, 0), flipCase(b, 8, 1),
                             flipCase(b, 10, 0), flipCase(b, b.bytes.find('\t') + 2, 5),
                             flipCase(b, b.bytes.find('\t'), 4), flipCase(b, b.ctrlZ, 0)};
  const size_t first = b.ctrlZ + 1, n = b.bytes.size();
  for (size_t k = 0; k < coded; ++k) {
    const size_t at = first + (n - first) * k / coded;
    cases.push_back(flipCase(b, at, static_cast<int>(at * 5 % 8)));
  }
  cases.push_back(flipCase(b, n - 1, 7));
  return cases;
}

TEST(HostileArchive, BitFlips) {
  std::vector<Case> cases;
  for (int level : kLevels) {
    std::vector<Case> more = flipCases(base(level), smallInputs() ? 6 : 24);
    cases.insert(cases.end(), more.begin(), more.end());
  }
  runCases(cases);
}

Case plainCase(const Base& b, const std::string& what, const std::string& archive, Expect expect) {
  Case c;
  c.level = b.level;
  c.label = "level " + std::to_string(b.level) + ": " + what;
  c.archive = archive;
  c.expect = expect;
  return c;
}

std::vector<Case> listAndNameCases(const Base& b) {
  std::vector<Case> cases;
  const std::string first = b.names[0], second = b.names[1], third = b.names[2];
  // Sizes the list check must refuse before anything is decoded.
  for (const char* size : {"99999999999999999999", "-5", "abc", "", "2147483648"}) {
    Case c = plainCase(b, std::string("first size \"") + size + "\"",
                       withListLine(b, 0, std::string(size) + "\t" + first), kExit1);
    c.nothingExtracted = true;
    c.onStderr = {first};
    cases.push_back(c);
  }
  {
    // Each size fits, their sum reaches 2 GiB.
    std::string arc = withListLine(b, 0, "2000000000\t" + first);
    const Base copy = [&] { Base x = b; x.bytes = arc; return x; }();
    Case c = plainCase(b, "sizes that sum to 2 GiB", withListLine(copy, 1, "147483648\t" + second), kExit1);
    c.nothingExtracted = true;
    c.onStderr = {second};
    cases.push_back(c);
  }
  {
    // The last file listed far longer than its data: cut short in effect.
    Case c = plainCase(b, "last size too large",
                       withListLine(b, 2, std::to_string(originals().at(third).size() + 1000000) + "\t" + third),
                       kExit1);
    c.extracted = {first, second};
    c.onStderr = {third};
    cases.push_back(c);
  }
  // A wild size on each file in turn: decoding must stop where its coded
  // data end instead of padding out 2 GB (the limit is 1 MiB, of which the
  // dictionary file takes 380 KiB).
  for (size_t i = 0; i < 3; ++i) {
    Case c = plainCase(b, "size 2100000000 for " + b.names[i], withListLine(b, i, "2100000000\t" + b.names[i]), kExit1);
    c.fileLimitBlocks = 2048;
    c.cpuSeconds = smallInputs() ? 30 : 5;
    c.extracted.assign(b.names.begin(), b.names.begin() + static_cast<long>(i));
    c.onStderr = {b.names[i]};
    cases.push_back(c);
  }
  // Names that lead out of the directory.
  for (const std::string& name :
       {std::string("../escape.txt"), std::string("sub/../../escape.txt"), std::string(".."),
        std::string("@ROOT@/outside/absolute.txt"), std::string("@ROOT@/absolute.txt")}) {
    // An absolute name is extracted below the directory, without its
    // leading "/"; a ".." is refused.
    const bool absolute = name.substr(0, 6) == "@ROOT@";
    Case c = plainCase(b, "name " + name, withListLine(b, 0, std::to_string(originals().at(first).size()) + "\t" + name),
                       absolute ? kExit0 : kExit1);
    c.onStderr = {name};
    if (absolute) {
      c.storedAs[name] = first;
      c.extracted = {second, third};
      c.onOutput = "without its leading \"/\"";
    }
    cases.push_back(c);
  }
  {
    const std::string name = "ctl\033[1m\001\177.txt";
    Case c = plainCase(b, "name with control bytes",
                       withListLine(b, 0, std::to_string(originals().at(first).size()) + "\t" + name), kExit0);
    c.storedAs[name] = first;
    c.extracted = {name, second, third};
    c.forbidden = "\033\001\177";
    c.onOutput = "\\033";
    cases.push_back(c);
  }
  {
    Case c = plainCase(b, "dangling link under a stored name", b.bytes, kExit1);
    c.setup = [second](const std::string& root) {
      run("ln -s ../outside/target " + shellQuote(second), root + "/work");
    };
    c.onStderr = {second};
    cases.push_back(c);
  }
  {
    Case c = plainCase(b, "stored name through a directory link to outside",
                       withListLine(b, 1, std::to_string(originals().at(second).size()) + "\tsub/" + second), kExit1);
    c.setup = [](const std::string& root) { run("ln -s ../outside sub", root + "/work"); };
    c.storedAs["sub/" + second] = second;
    c.onStderr = {"sub/" + second};
    cases.push_back(c);
  }
  for (const char* target : {"../outside/keep.txt", "../outside/new.dic"}) {
    Case c = plainCase(b, std::string("dictionary file is a link to ") + target, b.bytes, kExit0);
    c.setup = [target](const std::string& root) {
      run(std::string("ln -s ") + target + " " + kDictionary, root + "/work");
    };
    c.extracted = {first, second, third};
    cases.push_back(c);
  }
  {
    Case c = plainCase(b, "existing file differs", b.bytes, kExit1);
    c.setup = [second](const std::string& root) { writeFile(root + "/work/" + second, std::string("old")); };
    c.extracted = {first, third};
    cases.push_back(c);
  }
  {
    Case c = plainCase(b, "a name listed twice",
                       withListLine(b, 1, std::to_string(originals().at(second).size()) + "\t" + first), kExit1);
    c.extracted = {first};
    cases.push_back(c);
  }
  if (b.level > 0)
    for (const std::string& tail : {std::string(1, '\0'), std::string("ten bytes!")}) {
      Case c = plainCase(b, std::to_string(tail.size()) + " bytes after the coded stream", b.bytes + tail, kExit1);
      c.onStderr = {"truncated or damaged"};
      if (tail.size() == 1) {
        // One byte read instead of the end can change the last bits and
        // with them the number of bytes the decoder reads: then the count
        // comes out right and only a checksum could tell.
        c.expect = kEither;
        c.kind = kTamper;
      }
      cases.push_back(c);
    }
  if (b.level == 0) {
    {
      std::string arc = b.bytes;
      arc[b.regions[0].first] = 7;
      // No writer writes type 7: damage, reported as such.
      Case c = plainCase(b, "unknown type byte in the first file", arc, kExit1);
      c.nothingExtracted = true;
      c.onStderr = {first, "transform type 7", third, "truncated or damaged"};
      cases.push_back(c);
    }
    {
      std::string arc = b.bytes;
      arc[b.regions[1].first] = 0x41;
      Case c = plainCase(b, "unknown type byte in the second file", arc, kExit1);
      c.extracted = {first};
      c.onStderr = {second, "transform type 65", third, "truncated or damaged"};
      cases.push_back(c);
    }
    {
      EXPECT_EQ(b.bytes[b.regions[0].first], 4) << first << " is not a text stream";
      std::string arc = b.bytes;
      arc.replace(b.regions[0].first + 1, 4, "\x7f\xff\xff\xff");
      Case c = plainCase(b, "text stream length 0x7fffffff", arc, kExit1);
      c.onStderr = {first, second, third};
      cases.push_back(c);
    }
  }
  return cases;
}

TEST(HostileArchive, ListsNamesAndLinks) {
  std::vector<Case> cases;
  for (int level : {0, 2}) {
    std::vector<Case> more = listAndNameCases(base(level));
    cases.insert(cases.end(), more.begin(), more.end());
  }
  runCases(cases);
}

// A wider sweep: a few hundred cut points per level.
TEST(HostileArchiveLong, CutSweep) {
  std::vector<Case> cases;
  for (int level : kLevels) {
    const Base& b = base(level);
    std::set<size_t> keep;
    for (size_t k : cutPoints(b, 3, 40)) keep.insert(k);
    const size_t n = b.bytes.size();
    for (size_t k = 0; k < 300; ++k) keep.insert(b.ctrlZ + 1 + (n - b.ctrlZ - 1) * k / 300);
    for (size_t k : keep) cases.push_back(cutCase(b, k, true));
  }
  runCases(cases);
}

// Cut sweeps over archives whose only (so last) file is a Windows
// executable, coded with the x86 transform (type 2): every cut of 1 to 64
// bytes from the end and random cut points in the coded stream, at levels 1
// and 6. Each run must hold as every hostile case does, --test must end as
// extraction does, and a cut that ends with exit 0 and a wrong file (or
// "ok" from --test) must be byte for byte the archive the program writes
// of the file it decoded to. Such a cut is a sound archive of another file,
// which no reader can refuse: the coded stream's only check of its end is
// the read count and the flush byte, and a file whose tail the model
// predicts well (the runs and zero padding at the end of executables) can
// end a short stream with both right. The same bytes coded untransformed
// (type 0) are cut through unseen just as often; only a checksum sees it,
// so with --checksums every cut must end with exit 1.
struct PeCutRow {
  // A path; "@nsis@/" stands for nsis-common's plugin directory,
  // "@setuptools@/" for the setuptools package directory.
  std::string file;
  int level;
  bool checksums;
  size_t tail;        // every cut of 1 to tail bytes from the end
  size_t randomCuts;  // and this many cut points in the coded stream
};

// setuptools' directory (which holds the launchers cli-32.exe and
// cli-64.exe), from TOLVY_SETUPTOOLS_DIR or the python3 on the path; ""
// when there is none.
const std::string& setuptoolsDir() {
  static const std::string dir = [] {
    const char* env = std::getenv("TOLVY_SETUPTOOLS_DIR");
    if (env && *env) return std::string(env);
    const RunResult r = run(
        "python3 -c 'import os, setuptools; print(os.path.dirname(setuptools.__file__))' 2>/dev/null", "/");
    std::string out = r.status == 0 ? r.out : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }();
  return dir;
}

// The row's file path, or "" (with the reason in skip) when it is absent.
std::string peCutPath(const PeCutRow& row, std::string& skip) {
  std::string path = row.file;
  const std::string nsisToken = "@nsis@", token = "@setuptools@";
  if (path.compare(0, nsisToken.size(), nsisToken) == 0)
    path = "/usr/share/nsis/Plugins" + path.substr(nsisToken.size());
  if (path.compare(0, token.size(), token) == 0) {
    if (setuptoolsDir().empty()) {
      skip = path + ": no setuptools found (python3 -c 'import setuptools'; or set TOLVY_SETUPTOOLS_DIR)";
      return "";
    }
    path = setuptoolsDir() + path.substr(token.size());
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool nsis = row.file.compare(0, nsisToken.size(), nsisToken) == 0;
    skip = path + " is absent" + (nsis ? " (install the Debian package nsis-common)" : "");
    return "";
  }
  return path;
}

// One row's archive and cuts.
struct PeCutSweep {
  PeCutRow row;
  std::string name, label;
  std::map<std::string, std::string> files;  // the one file, by name
  std::vector<std::string> options;
  std::vector<Case> cases;
};

// The row's sweep, or nothing (with the reason printed) when its file is
// absent.
std::unique_ptr<PeCutSweep> makePeCutSweep(const PeCutRow& row) {
  std::string skip;
  const std::string path = peCutPath(row, skip);
  if (path.empty()) {
    std::printf("skipped: %s\n", skip.c_str());
    return nullptr;
  }
  auto s = std::make_unique<PeCutSweep>();
  s->row = row;
  s->name = path.substr(path.rfind('/') + 1);
  s->label = path.substr(path.rfind('/', path.rfind('/') - 1) + 1) + " level " + std::to_string(row.level) +
             (row.checksums ? " --checksums" : "");
  const Bytes bytes = readFile(path);
  s->files[s->name] = std::string(bytes.begin(), bytes.end());
  if (row.checksums) s->options.push_back("--checksums");
  const Base b = makeBase(row.level, s->files, {s->name}, s->options);
  const size_t n = b.bytes.size();
  if (b.names.size() != 1 || n < b.ctrlZ + 100) {
    ADD_FAILURE() << s->label << ": no archive";
    return nullptr;
  }
  std::set<size_t> keep;
  for (size_t t = 1; t <= row.tail; ++t) keep.insert(n - t);
  std::mt19937 rng(20261226);  // fixed: the same cut points on every run
  for (size_t k = 0; k < row.randomCuts; ++k) keep.insert(b.ctrlZ + 1 + rng() % (n - b.ctrlZ - 1));
  for (size_t k : keep) {
    Case c = cutCase(b, k, true);
    c.label = s->label + ": cut by " + std::to_string(n - k) + " of " + std::to_string(n) + " bytes";
    c.files = &s->files;
    c.alsoTest = true;
    if (row.checksums) {
      // The checksum sees every wrong file; its message names the file.
      c.expect = kExit1;
      c.onStderr = {s->name};
    }
    s->cases.push_back(c);
  }
  return s;
}

// Judges the outcomes of one sweep's cases; returns the number of cuts of
// 1-14 bytes that ended with exit 0 and a wrong file.
int judgePeCutSweep(const PeCutSweep& s, const Outcome* outcomes) {
  std::vector<size_t> passedShort, passedLong;
  for (size_t i = 0; i < s.cases.size(); ++i) {
    const Case& c = s.cases[i];
    const Outcome& o = outcomes[i];
    if (s.row.checksums && o.testOk) ADD_FAILURE() << c.label << ": --test says ok with --checksums";
    if (o.status != 0 || o.wrongFiles.empty()) continue;
    (c.cutBytes <= 14 ? passedShort : passedLong).push_back(c.cutBytes);
    // A cut through unseen must be the archive of the file it decoded to:
    // else the reader missed a check that the writer's output always meets.
    const auto wrong = o.wrongFiles.find(s.name);
    if (wrong == o.wrongFiles.end()) {
      ADD_FAILURE() << c.label << ": exit 0 with another file wrong";
      continue;
    }
    ScratchDir again;
    writeFile(again.file(s.name), wrong->second);
    std::vector<std::string> args = s.options;
    args.insert(args.end(), {"-" + std::to_string(s.row.level), "arc", s.name});
    const RunResult made = run(tolvyCommand(args), again.path());
    const Bytes remade = readFile(again.file("arc"));
    EXPECT_TRUE(made.status == 0 && std::string(remade.begin(), remade.end()) == c.archive)
        << c.label << ": exit 0 with a wrong file, and the cut archive is not the archive of that file"
        << " (a check the reader misses)";
  }
  std::string list;
  for (const std::vector<size_t>* v : {&passedShort, &passedLong})
    for (size_t cut : *v) list += " " + std::to_string(cut);
  std::printf("%s: %zu cuts; exit 0 with a wrong file after %zu of 1-14 bytes and %zu of 15 or more (cut by:%s)%s\n",
              s.label.c_str(), s.cases.size(), passedShort.size(), passedLong.size(),
              list.empty() ? " none" : list.c_str(),
              list.empty() ? "" : "; each is the archive written of the file it decodes to");
  return static_cast<int>(passedShort.size());
}

// The rows' cuts run together on the pool, then are judged row by row.
void peCutSweeps(const std::vector<PeCutRow>& rows) {
  std::vector<std::unique_ptr<PeCutSweep>> sweeps;
  std::vector<Case> all;
  for (const PeCutRow& row : rows)
    if (std::unique_ptr<PeCutSweep> s = makePeCutSweep(row)) {
      all.insert(all.end(), s->cases.begin(), s->cases.end());
      sweeps.push_back(std::move(s));
    }
  const Tally tally = runCases(all);
  std::map<int, int> shortPasses, present;
  size_t at = 0;
  for (const auto& s : sweeps) {
    const int k = judgePeCutSweep(*s, tally.outcomes.data() + at);
    at += s->cases.size();
    if (s->row.checksums) continue;
    shortPasses[s->row.level] += k;
    ++present[s->row.level];
  }
  for (const auto& e : present)
    std::printf("level %d: %d cuts of 1-14 bytes ended exit 0 with a wrong file, over %d files without checksums\n",
                e.first, shortPasses[e.first], e.second);
}

// A sample: a 32-bit DLL whose cuts of 15 bytes and more pass unseen at
// level 1, a small 64-bit one at level 6, the launcher of the report (cuts
// of 15 to 20 bytes pass unseen at level 1), and the first with checksums.
TEST(HostileArchive, PeCutSweepSample) {
  const size_t few = smallInputs() ? 0 : 8;
  const std::vector<PeCutRow> rows = {{"@nsis@/x86-ansi/BgImage.dll", 1, false, 64, few},
                                      {"@nsis@/amd64-unicode/Banner.dll", 6, false, 32, 0},
                                      {"@setuptools@/cli-32.exe", 1, false, 24, 0},
                                      {"@nsis@/x86-ansi/BgImage.dll", 1, true, 16, 0}};
  std::string skip;
  if (peCutPath(rows[0], skip).empty()) GTEST_SKIP() << skip;
  peCutSweeps(rows);
}

// The full sweep: 32- and 64-bit DLLs of one to three 64 KiB blocks and
// both launchers at levels 1 and 6, 200 random cut points each, and a few
// with checksums.
TEST(HostileArchiveLong, PeCutSweep) {
  const char* const files[] = {"@nsis@/x86-ansi/BgImage.dll",      "@nsis@/x86-ansi/Math.dll",
                               "@nsis@/x86-ansi/InstallOptions.dll", "@nsis@/x86-unicode/StartMenu.dll",
                               "@nsis@/x86-unicode/NSISdl.dll",      "@nsis@/amd64-unicode/BgImage.dll",
                               "@nsis@/amd64-unicode/System.dll",    "@nsis@/amd64-unicode/Banner.dll",
                               "@setuptools@/cli-32.exe",            "@setuptools@/cli-64.exe"};
  std::vector<PeCutRow> rows;
  for (int level : {1, 6})
    for (const char* f : files) rows.push_back({f, level, false, 64, 200});
  for (int level : {1, 6})
    for (const char* f : {"@nsis@/x86-ansi/BgImage.dll", "@nsis@/amd64-unicode/System.dll", "@setuptools@/cli-32.exe"})
      rows.push_back({f, level, true, 64, 200});
  std::string skip;
  if (peCutPath(rows[0], skip).empty()) GTEST_SKIP() << skip;
  peCutSweeps(rows);
}

}  // namespace
