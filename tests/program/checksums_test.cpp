// --checksums and --attributes through the real program: the fields they
// put in the list lines, what extraction, comparison and --test do with
// them, damage of every kind they must catch, and what a reader that knows
// no fields sees (the size and the name only).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "program_support.h"

namespace {

using namespace tolvy_test;

RunResult tolvy(const std::string& dir, const std::vector<std::string>& args) {
  return runBounded(dir, args, 120);
}

// Runs the program under the given umask.
RunResult tolvyMasked(const std::string& dir, const char* mask, const std::vector<std::string>& args) {
  return run(std::string("umask ") + mask + "; timeout -k 5 120 " + tolvyCommand(args), dir);
}

std::string text(const std::string& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// An archive cut into its header line, its list lines (without CR LF) and
// everything from the 0x1A byte on.
struct ArchiveParts {
  std::string header;
  std::vector<std::string> lines;
  std::string rest;
  std::string join() const {
    std::string s = header;
    for (const std::string& l : lines) s += l + "\r\n";
    return s + rest;
  }
};

ArchiveParts split(const std::string& archive) {
  ArchiveParts p;
  size_t at = archive.find("\r\n") + 2;
  p.header = archive.substr(0, at);
  const size_t end = archive.find('\x1a', at);
  while (at < end) {
    const size_t eol = archive.find("\r\n", at);
    p.lines.push_back(archive.substr(at, eol - at));
    at = eol + 2;
  }
  p.rest = archive.substr(end);
  return p;
}

// Each list line rewritten to "SIZE\tNAME": all that a reader of the
// format without fields takes from it.
std::string withoutFields(const std::string& archive) {
  ArchiveParts p = split(archive);
  for (std::string& l : p.lines) {
    const size_t tab = l.find('\t');
    l = std::to_string(std::atol(l.c_str())) + l.substr(tab);
  }
  return p.join();
}

// A list line read by its fields: the size, each "KEY=VALUE" between the
// size and the TAB in order, and the name. ok is false when the line is
// not "DIGITS( KEY=VALUE)*\tNAME".
struct ParsedLine {
  bool ok = false;
  std::string size, name;
  std::vector<std::pair<std::string, std::string>> fields;
};
ParsedLine parseLine(const std::string& line) {
  ParsedLine p;
  const size_t tab = line.find('\t');
  if (tab == std::string::npos) return p;
  p.name = line.substr(tab + 1);
  const std::string head = line.substr(0, tab);
  size_t at = head.find(' ');
  p.size = head.substr(0, at);
  if (p.size.empty() || p.size.find_first_not_of("0123456789") != std::string::npos) return p;
  while (at != std::string::npos) {
    const size_t next = head.find(' ', at + 1);
    const std::string field = head.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    const size_t eq = field.find('=');
    if (eq == std::string::npos || eq == 0) return p;
    p.fields.emplace_back(field.substr(0, eq), field.substr(eq + 1));
    at = next;
  }
  p.ok = true;
  return p;
}

// True when the line's fields have exactly these keys in this order, each
// value of its form (xxh3: 16 lower-case hex digits, line: 8, mode: 4
// octal digits, mtime: decimal digits).
bool hasFields(const std::string& line, const std::vector<std::string>& keys) {
  const ParsedLine p = parseLine(line);
  if (!p.ok || p.fields.size() != keys.size()) return false;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& v = p.fields[i].second;
    if (p.fields[i].first != keys[i] || v.empty()) return false;
    const bool hex = keys[i] == "xxh3" || keys[i] == "line";
    const char* alphabet = hex ? "0123456789abcdef" : keys[i] == "mode" ? "01234567" : "0123456789";
    const size_t length = keys[i] == "xxh3" ? 16 : keys[i] == "line" ? 8 : keys[i] == "mode" ? 4 : v.size();
    if (v.size() != length || v.find_first_not_of(alphabet) != std::string::npos) return false;
  }
  return true;
}

// The line's check as --checksums writes it: the low 32 bits of the XXH3
// of the line without the field, which stands just before the TAB.
std::string lineCheckOf(const std::string& lineWithoutCheck) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x",
                static_cast<unsigned>(XXH3_64bits(lineWithoutCheck.data(), lineWithoutCheck.size())));
  return hex;
}

const size_t kLineCheckSize = 14;  // " line=HHHHHHHH"

// The line without its check, when it has one.
std::string withoutLineCheck(const std::string& line) {
  const size_t tab = line.find('\t');
  if (tab < kLineCheckSize || line.compare(tab - kLineCheckSize, 6, " line=") != 0) return line;
  return line.substr(0, tab - kLineCheckSize) + line.substr(tab);
}

// A line changed on purpose, its check (when it has one) made to hold
// again, so that the damage reaches the checks behind the list's own.
std::string resealed(const std::string& line) {
  const std::string bare = withoutLineCheck(line);
  if (bare == line) return line;
  const size_t tab = bare.find('\t');
  return bare.substr(0, tab) + " line=" + lineCheckOf(bare) + bare.substr(tab);
}

// Every line without its check: the list as tolvy wrote it before lines
// were checked.
std::string withoutLineChecks(const std::string& archive) {
  ArchiveParts p = split(archive);
  for (std::string& l : p.lines) l = withoutLineCheck(l);
  return p.join();
}

void setAttributes(const std::string& path, mode_t mode, time_t mtime) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Attributes {
  unsigned mode = 0;
  time_t mtime = 0;
};
Attributes attributesOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return {static_cast<unsigned>(st.st_mode) & 07777u, st.st_mtim.tv_sec};
}

void expectNoTemporaries(const std::string& dir) {
  for (const std::string& t : temporaries(snapshot(dir))) ADD_FAILURE() << "temporary left: " << t;
}

struct Source {
  const char* name;
  mode_t mode;
  time_t mtime;
};
const Source kSources[] = {
    {"prose.txt", 0600, 1766361600},
    {"data.bin", 0755, 1000000000},
    {"empty", 0644, 86400},
    {"sub/small.tar", 0640, 1234567890},
};

void writeSources(const ScratchDir& src) {
  ASSERT_EQ(mkdir(src.file("sub").c_str(), 0755), 0);
  writeFile(src.file("prose.txt"), proseText(20000, 1));
  writeFile(src.file("data.bin"), binaryData(15000, 2));
  writeFile(src.file("empty"), std::string());
  writeFile(src.file("sub/small.tar"), std::string("a small file\n"));
  for (const Source& s : kSources) setAttributes(src.file(s.name), s.mode, s.mtime);
}

std::vector<std::string> sourceNames() {
  std::vector<std::string> names;
  for (const Source& s : kSources) names.push_back(s.name);
  return names;
}

std::vector<std::string> createArgs(std::vector<std::string> options, const std::string& level,
                                    const std::string& archive) {
  options.push_back(level);
  options.push_back(archive);
  for (const std::string& n : sourceNames()) options.push_back(n);
  return options;
}

TEST(Checksums, RoundTripsWithAttributesAndReadAsTodayWithoutTheFields) {
  ScratchDir src, arcDir;
  writeSources(src);
  for (const char* level : {"-0", "-1", "-5"}) {
    SCOPED_TRACE(level);
    const std::string arc = arcDir.file(std::string("arc") + level);
    const std::string plain = arcDir.file(std::string("plain") + level);
    RunResult c = tolvy(src.path(), createArgs({"--checksums", "--attributes"}, level, arc));
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(tolvy(src.path(), createArgs({}, level, plain)).status, 0);

    // Every line carries the fields, in order, with the file's hash and
    // last the check of the line itself.
    const std::string archive = text(arc);
    const ArchiveParts parts = split(archive);
    ASSERT_EQ(parts.lines.size(), 4u);
    for (const std::string& l : parts.lines) {
      ASSERT_TRUE(hasFields(l, {"xxh3", "mode", "mtime", "line"})) << l;
      const ParsedLine m = parseLine(l);
      EXPECT_EQ(m.fields[3].second, lineCheckOf(withoutLineCheck(l))) << l;
      const std::string data = text(src.file(m.name));
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx",
                    static_cast<unsigned long long>(XXH3_64bits(data.data(), data.size())));
      EXPECT_EQ(m.fields[0].second, hex) << l;
      const Attributes a = attributesOf(src.file(m.name));
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", a.mode);
      EXPECT_EQ(m.fields[1].second, mode) << l;
      EXPECT_EQ(m.fields[2].second, std::to_string(a.mtime)) << l;
      EXPECT_EQ(m.size, std::to_string(data.size())) << l;
    }
    // What a reader without fields sees is the archive written without the
    // options, byte for byte: the fields change nothing but the list.
    EXPECT_TRUE(withoutFields(archive) == text(plain)) << "the coded stream differs";

    // Extraction restores the bytes, the mode less the umask and the time.
    for (const char* mask : {"022", "077"}) {
      SCOPED_TRACE(std::string("umask ") + mask);
      ScratchDir out;
      const RunResult x = tolvyMasked(out.path(), mask, {arc});
      ASSERT_EQ(x.status, 0) << x.out << x.err;
      const unsigned umaskBits = mask[1] == '7' ? 077 : 022;
      for (const Source& s : kSources) {
        EXPECT_TRUE(readFile(out.file(s.name)) == readFile(src.file(s.name))) << s.name;
        const Attributes a = attributesOf(out.file(s.name));
        EXPECT_EQ(a.mode, s.mode & ~umaskBits) << s.name;
        EXPECT_EQ(a.mtime, s.mtime) << s.name;
      }
      expectNoTemporaries(out.path());
    }

    // The stripped archive extracts the same bytes, as today (modes from
    // the umask, times of the extraction).
    writeFile(arcDir.file("stripped"), withoutFields(archive));
    ScratchDir out;
    const RunResult x = tolvyMasked(out.path(), "022", {arcDir.file("stripped")});
    ASSERT_EQ(x.status, 0) << x.err;
    for (const Source& s : kSources) {
      EXPECT_TRUE(readFile(out.file(s.name)) == readFile(src.file(s.name))) << s.name;
      EXPECT_EQ(attributesOf(out.file(s.name)).mode, 0644u) << s.name;
    }

    // --test and comparison check the hashes; --list shows the fields.
    const RunResult t = tolvy(arcDir.path(), {"--test", arc});
    EXPECT_EQ(t.status, 0) << t.err;
    const RunResult cmp = tolvy(out.path(), {arc});
    EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;
    EXPECT_TRUE(contains(cmp.out, "prose.txt: identical")) << cmp.out;
    const RunResult l = tolvy(arcDir.path(), {"--list", arc});
    EXPECT_EQ(l.status, 0);
    const ParsedLine prose = parseLine(parts.lines[0]);
    ASSERT_EQ(prose.name, "prose.txt");
    EXPECT_TRUE(contains(l.out, "\n       20000  xxh3=" + prose.fields[0].second + " mode=0600 mtime=1766361600  prose.txt\n"))
        << l.out;
    const RunResult lp = tolvy(arcDir.path(), {"--list", plain});
    EXPECT_TRUE(contains(lp.out, "\n       20000  prose.txt\n")) << lp.out;
  }
}

TEST(Checksums, EachOptionAloneWritesItsOwnFields) {
  ScratchDir src, arcDir;
  writeSources(src);
  ASSERT_EQ(tolvy(src.path(), createArgs({"--checksums"}, "-1", arcDir.file("c"))).status, 0);
  ASSERT_EQ(tolvy(src.path(), createArgs({"--attributes"}, "-1", arcDir.file("a"))).status, 0);
  for (const std::string& l : split(text(arcDir.file("c"))).lines)
    EXPECT_TRUE(hasFields(l, {"xxh3", "line"})) << l;
  for (const std::string& l : split(text(arcDir.file("a"))).lines)
    EXPECT_TRUE(hasFields(l, {"mode", "mtime"})) << l;
}

// One kind of damage to a --checksums archive.
struct Damage {
  const char* what;
  // Changes the archive's bytes; false when the archive has no place for it.
  bool (*apply)(std::string& archive);
};

// The hex digit at the given index of the xxh3 field of list line `line`,
// replaced by another hex digit (one bit flipped, staying a hex digit),
// the line's own check made to hold again: damage only the file's hash
// can find.
bool flipChecksumDigit(std::string& a, int line, int digit) {
  ArchiveParts p = split(a);
  if (line >= static_cast<int>(p.lines.size())) return false;
  const size_t at = p.lines[line].find("xxh3=") + 5 + digit;
  static const std::string kHex = "0123456789abcdef";
  char& c = p.lines[line][at];
  c = kHex[kHex.find(c) ^ 1];
  p.lines[line] = resealed(p.lines[line]);
  a = p.join();
  return true;
}

// A digit of the size of list line `line` flipped in its lowest bit, the
// line's own check made to hold again.
bool flipSizeDigit(std::string& a, int line, bool last) {
  ArchiveParts p = split(a);
  if (line >= static_cast<int>(p.lines.size())) return false;
  const size_t digits = p.lines[line].find(' ');
  char& c = p.lines[line][last ? digits - 1 : 0];
  c = static_cast<char>(c ^ 1);
  p.lines[line] = resealed(p.lines[line]);
  a = p.join();
  return true;
}

// One bit of the coded stream flipped, at a fraction of its length.
bool flipStream(std::string& a, double at, int bit) {
  const size_t start = a.find('\x1a') + 1;
  if (start >= a.size()) return false;
  const size_t pos = start + static_cast<size_t>(at * static_cast<double>(a.size() - 1 - start));
  a[pos] = static_cast<char>(a[pos] ^ (1 << bit));
  return true;
}

const Damage kDamages[] = {
    {"checksum, first line, first digit", [](std::string& a) { return flipChecksumDigit(a, 0, 0); }},
    {"checksum, second line, last digit", [](std::string& a) { return flipChecksumDigit(a, 1, 15); }},
    {"checksum, last line", [](std::string& a) { return flipChecksumDigit(a, 3, 7); }},
    {"size, last digit, first line", [](std::string& a) { return flipSizeDigit(a, 0, true); }},
    {"size, first digit, second line", [](std::string& a) { return flipSizeDigit(a, 1, false); }},
    {"size, last line", [](std::string& a) { return flipSizeDigit(a, 3, true); }},
    {"stream, first byte", [](std::string& a) { return flipStream(a, 0.0, 3); }},
    {"stream, at a tenth", [](std::string& a) { return flipStream(a, 0.1, 0); }},
    {"stream, at a third", [](std::string& a) { return flipStream(a, 0.33, 5); }},
    {"stream, in the middle", [](std::string& a) { return flipStream(a, 0.5, 7); }},
    {"stream, at nine tenths", [](std::string& a) { return flipStream(a, 0.9, 2); }},
};

TEST(Checksums, DamageIsReportedAndNeverGivesAWrongFile) {
  ScratchDir src, arcDir;
  writeSources(src);
  for (const char* level : {"-0", "-1", "-5"}) {
    const std::string arc = arcDir.file(std::string("arc") + level);
    ASSERT_EQ(tolvy(src.path(), createArgs({"--checksums"}, level, arc)).status, 0);
    const std::string good = text(arc);
    for (const Damage& d : kDamages) {
      SCOPED_TRACE(std::string(level) + ": " + d.what);
      std::string damaged = good;
      ASSERT_TRUE(d.apply(damaged));
      ASSERT_NE(damaged, good);
      const std::string bad = arcDir.file("bad");
      writeFile(bad, damaged);

      ScratchDir out;
      const RunResult x = tolvy(out.path(), {bad});
      EXPECT_EQ(x.status, 1) << describeStatus(x.status) << "\n" << x.out << x.err;
      EXPECT_NE(x.err, "");
      // Whatever was extracted is the file itself.
      for (const Source& s : kSources) {
        if (exists(out.file(s.name))) {
          EXPECT_TRUE(readFile(out.file(s.name)) == readFile(src.file(s.name)))
              << s.name << " extracted wrong\n" << x.out << x.err;
        }
      }
      expectNoTemporaries(out.path());

      const RunResult t = tolvy(arcDir.path(), {"--test", bad});
      EXPECT_EQ(t.status, 1) << describeStatus(t.status) << "\n" << t.out << t.err;
      EXPECT_TRUE(contains(t.out, "not ok") || contains(t.err, "damaged")) << t.out << t.err;
    }
  }
}

TEST(Checksums, MismatchIsNamedWhenExtractingComparingAndTesting) {
  // A damaged checksum alone: the stream decodes, and the hash says it is
  // not the file that was archived.
  ScratchDir src, arcDir;
  writeSources(src);
  const std::string arc = arcDir.file("arc");
  ASSERT_EQ(tolvy(src.path(), createArgs({"--checksums", "--attributes"}, "-1", arc)).status, 0);
  std::string damaged = text(arc);
  ASSERT_TRUE(flipChecksumDigit(damaged, 0, 4));  // the first listed: prose.txt
  const std::string bad = arcDir.file("bad");
  writeFile(bad, damaged);
  const std::string message =
      "tolvy: prose.txt: checksum mismatch: the archive is damaged, or needs a different dictionary\n";

  ScratchDir out;
  const RunResult x = tolvy(out.path(), {bad});
  EXPECT_EQ(x.status, 1);
  EXPECT_TRUE(contains(x.err, message)) << x.err;
  EXPECT_TRUE(contains(x.out, "prose.txt: not extracted")) << x.out;
  EXPECT_FALSE(exists(out.file("prose.txt")));
  // The files after it carry checksums of their own and come out whole.
  for (const char* name : {"data.bin", "empty", "sub/small.tar"})
    EXPECT_TRUE(readFile(out.file(name)) == readFile(src.file(name))) << name;
  expectNoTemporaries(out.path());

  const RunResult t = tolvy(arcDir.path(), {"--test", bad});
  EXPECT_EQ(t.status, 1);
  EXPECT_TRUE(contains(t.out, "prose.txt: not ok")) << t.out;
  EXPECT_TRUE(contains(t.err, message)) << t.err;

  // Against the file itself: identical bytes, and still the archive is
  // reported, since its hash does not hold.
  const RunResult cmp = tolvy(src.path(), {bad});
  EXPECT_EQ(cmp.status, 1);
  EXPECT_TRUE(contains(cmp.err, message)) << cmp.err;
}

TEST(Checksums, AfterAMismatchFilesWithoutAChecksumAreNotExtracted) {
  // The stream may be out of step after a mismatch, and a file without a
  // checksum could not tell; here the second line has lost its field.
  ScratchDir src, arcDir;
  writeSources(src);
  const std::string arc = arcDir.file("arc");
  ASSERT_EQ(tolvy(src.path(), createArgs({"--checksums"}, "-1", arc)).status, 0);
  // Lines without checks of their own, as before they had them: else the
  // line that lost its field is itself the damage found.
  std::string damaged = withoutLineChecks(text(arc));
  ASSERT_TRUE(flipChecksumDigit(damaged, 0, 0));
  ArchiveParts p = split(damaged);
  const size_t tab = p.lines[1].find('\t');
  p.lines[1] = p.lines[1].substr(0, p.lines[1].find(' ')) + p.lines[1].substr(tab);
  writeFile(arcDir.file("bad"), p.join());
  ScratchDir out;
  const RunResult x = tolvy(out.path(), {arcDir.file("bad")});
  EXPECT_EQ(x.status, 1);
  EXPECT_TRUE(contains(x.err, "not extracted, since the archive is damaged before them: data.bin, empty, sub/small.tar"))
      << x.err;
  EXPECT_FALSE(exists(out.file("data.bin")));
}

// A dictionary of 300 made-up words and a text of them; the same words in
// another order make a dictionary of the same name that decodes the text
// into other words.
std::string madeUpWord(int n) {
  return std::string{'k', char('a' + n % 23), char('a' + n / 23 % 23), char('a' + n / 529 % 23)};
}
std::string madeUpDictionary(bool swapped) {
  std::string d = "80000\n";
  for (int i = 0; i < 12; ++i) d += "\n";
  for (int i = 0; i < 300; ++i) d += madeUpWord(swapped ? (i * 7 + 3) % 300 : i) + "\n";
  return d;
}

TEST(Checksums, ADifferentDictionaryOfTheSameNameIsCaught) {
  ScratchDir binA, binB, src, arcDir, out;
  for (const ScratchDir* d : {&binA, &binB})
    ASSERT_EQ(run("cp " + shellQuote(tolvyBinary()) + " " + shellQuote(d->file("tolvy")), d->path()).status, 0);
  writeFile(binA.file("temp_QEMT_dict_names.dic"), madeUpDictionary(false));
  writeFile(binB.file("temp_QEMT_dict_names.dic"), madeUpDictionary(true));
  std::string t;
  for (int i = 0; t.size() < 20000; ++i) t += madeUpWord(i * 37 % 300) + (i % 9 ? " " : ".\n");
  writeFile(src.file("names.txt"), t);
  const std::string arc = arcDir.file("arc");
  RunResult c = run(shellQuote(binA.file("tolvy")) + " --checksums -1 " + shellQuote(arc) + " names.txt", src.path());
  ASSERT_EQ(c.status, 0) << c.err;
  ASSERT_TRUE(contains(c.out, "(text)")) << c.out;
  const RunResult x = run(shellQuote(binB.file("tolvy")) + " " + shellQuote(arc), out.path());
  EXPECT_EQ(x.status, 1);
  EXPECT_TRUE(contains(x.err, "names.txt: checksum mismatch: the archive is damaged, or needs a different dictionary"))
      << x.err;
  EXPECT_FALSE(exists(out.file("names.txt")));
  expectNoTemporaries(out.path());
}

TEST(Checksums, AFileThatChangesWhileArchivedEndsTheRunWithoutAnArchive) {
  // big.bin is coded first and takes a while; once coded bytes reach the
  // archive's temporary file, its list (with last.tar's hash) is written,
  // and last.tar, coded after big.bin, is rewritten with other bytes of
  // the same length.
  ScratchDir src;
  writeFile(src.file("big.bin"), binaryData(1500000, 3));
  writeFile(src.file("last.tar"), std::string(5000, 'a'));
  const std::string script =
      "( for i in $(seq 1 3000); do "
      "    for f in .arc.tolvy-*; do [ -f \"$f\" ] && [ $(stat -c %s \"$f\") -gt 20000 ] && break 2; done; "
      "    sleep 0.01; done; "
      "  printf '%05000d' 0 > last.tar.new && mv last.tar.new last.tar ) & "
      "timeout -k 5 300 " + tolvyCommand({"--checksums", "-1", "arc", "big.bin", "last.tar"}) + "; s=$?; wait; exit $s";
  const RunResult r = run(script, src.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "tolvy: last.tar: changed while it was archived; no archive written"))
      << r.err;
  EXPECT_FALSE(exists(src.file("arc")));
  expectNoTemporaries(src.path());
}

// What a run left in a directory besides the built-in dictionary, which
// every run writes at its start.
std::vector<std::string> writtenIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : snapshot(dir))
    if (e.first != "temp_QEMT_dict1.dic") names.push_back(e.first);
  return names;
}

TEST(Checksums, ALineTooLongForItsFieldsGoesWithoutThem) {
  // 5 digits, TAB and the name fit in 510 bytes; with the fields (22 + 10
  // + 17 bytes, and 14 for the line's check) they would not. The line's
  // check is the one field kept where it fits; a line too long even for it
  // is stored bare, and only such a line may go without a check.
  struct Case {
    size_t nameSize;
    const char* note;
    std::vector<std::string> fields;
  } cases[] = {
      {480, "stored without them (the line keeps its own check)\n", {"line"}},
      {495, "stored without them, and without the line's own check: its name and size are not protected\n", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.nameSize);
    ScratchDir src, arcDir, out;
    const std::string component(119, 'n');
    const std::string name = component + "/" + component + "/" + component + "/" + component +
                             std::string(k.nameSize - 479, 'n');
    ASSERT_EQ(name.size(), k.nameSize);
    ASSERT_EQ(run("mkdir -p " + shellQuote(name.substr(0, name.rfind('/'))), src.path()).status, 0);
    writeFile(src.file(name), proseText(12345, 4));
    writeFile(src.file("short"), proseText(1000, 5));
    const std::string arc = arcDir.file("arc");
    const RunResult c = tolvy(src.path(), {"--checksums", "--attributes", "-1", arc, name, "short"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(contains(c.err, ": list line longer than 510 bytes with its checksum and attributes, " +
                                    std::string(k.note)))
        << c.err;
    const std::string archive = text(arc);
    const ArchiveParts p = split(archive);
    ASSERT_EQ(p.lines.size(), 2u);
    const size_t longLine = contains(p.lines[0], name) ? 0 : 1;
    EXPECT_EQ(parseLine(p.lines[longLine]).name, name);
    EXPECT_TRUE(hasFields(p.lines[longLine], k.fields)) << p.lines[longLine];
    EXPECT_TRUE(hasFields(p.lines[1 - longLine], {"xxh3", "mode", "mtime", "line"})) << "the short name keeps its fields";
    const RunResult x = tolvy(out.path(), {arc});
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_TRUE(readFile(out.file(name)) == readFile(src.file(name)));
    EXPECT_TRUE(readFile(out.file("short")) == readFile(src.file("short")));

    // The short line is still held to its check: damaged, or (while the
    // long line shows the archive's lines have checks) without it. With
    // the long line bare, the short one without its check is an archive
    // as written before lines were checked.
    ArchiveParts bad = p;
    std::string& shortLine = bad.lines[1 - longLine];
    shortLine[shortLine.size() - 1] ^= 1;
    ArchiveParts bare = p;
    bare.lines[1 - longLine] = withoutLineCheck(bare.lines[1 - longLine]);
    std::vector<const ArchiveParts*> damages = {&bad};
    if (!k.fields.empty()) damages.push_back(&bare);
    for (const ArchiveParts* damaged : damages) {
      writeFile(arcDir.file("bad"), damaged->join());
      ScratchDir none;
      const RunResult r = tolvy(none.path(), {arcDir.file("bad")});
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_TRUE(contains(r.err, "the line is damaged")) << r.err;
      EXPECT_TRUE(writtenIn(none.path()).empty());
    }
  }
}

// The archive's list: from the byte after the header line to the 0x1A
// byte that ends it, both included.
struct ListRange {
  size_t begin, end;
};
ListRange listRange(const std::string& archive) {
  return {archive.find("\r\n") + 2, archive.find('\x1a') + 1};
}

// Runs extraction (into an empty directory and, comparing, into the
// sources), --test and --list on an archive whose list is damaged: each
// must end with exit status 1, report the damage and write nothing.
void expectListDamageCaught(const std::string& archive, const ScratchDir& src, const std::string& what) {
  SCOPED_TRACE(what);
  ScratchDir dir;
  const std::string bad = dir.file("bad");
  writeFile(bad, archive);
  const Tree sources = snapshot(src.path());
  ScratchDir out;
  const RunResult x = tolvy(out.path(), {bad});
  EXPECT_EQ(x.status, 1) << describeStatus(x.status) << "\n" << x.out << x.err;
  EXPECT_TRUE(contains(x.err, "damaged") || contains(x.err, "incomplete")) << x.err;
  EXPECT_TRUE(writtenIn(out.path()).empty()) << "written from a damaged list\n" << x.out << x.err;
  const RunResult cmp = tolvy(src.path(), {bad});
  EXPECT_EQ(cmp.status, 1) << cmp.out << cmp.err;
  EXPECT_TRUE(snapshot(src.path()) == sources);
  const RunResult t = tolvy(dir.path(), {"--test", bad});
  EXPECT_EQ(t.status, 1) << t.out << t.err;
  const RunResult l = tolvy(dir.path(), {"--list", bad});
  EXPECT_EQ(l.status, 1) << l.out << l.err;
}

// Random single-bit flips in the list of --checksums archives at levels
// 0, 2 and 5 (fixed seed): every one is caught before anything is written.
void sweepListFlips(int flipsPerLevel) {
  ScratchDir src, arcDir;
  writeSources(src);
  std::mt19937 random(20251226);
  for (const char* level : {"-0", "-2", "-5"}) {
    const std::string arc = arcDir.file(std::string("arc") + level);
    const std::vector<std::string> options =
        level[1] == '2' ? std::vector<std::string>{"--checksums", "--attributes"} : std::vector<std::string>{"--checksums"};
    ASSERT_EQ(tolvy(src.path(), createArgs(options, level, arc)).status, 0);
    const std::string good = text(arc);
    const ListRange list = listRange(good);
    for (int i = 0; i < flipsPerLevel; ++i) {
      const size_t at = list.begin + random() % (list.end - list.begin);
      const int bit = static_cast<int>(random() % 8);
      std::string damaged = good;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
      expectListDamageCaught(damaged, src,
                             std::string(level) + ": byte " + std::to_string(at) + ", bit " + std::to_string(bit));
      if (testing::Test::HasFailure()) return;
    }
  }
}

TEST(Checksums, EveryFlipInTheListIsCaught) { sweepListFlips(smallInputs() ? 10 : 30); }

TEST(ChecksumsLong, EveryFlipInTheListIsCaught) { sweepListFlips(300); }

// A key flipped by one bit, or a check removed: found by the line's check,
// or by its value, or by the other lines, in archives of one file too.
struct KeyDamage {
  const char* what;
  int line;          // the list line changed; -1 for the last
  const char* from;  // its text replaced (the first occurrence); null:
  const char* to;    // the line's check removed, or (to null too) all fields
};
const KeyDamage kKeyDamages[] = {
    {"xxh3 to yxh3, first line", 0, " xxh3=", " yxh3="},
    {"xxh3 to yxh3, last line", -1, " xxh3=", " yxh3="},
    {"line to mine, first line", 0, " line=", " mine="},
    {"line to mine, last line", -1, " line=", " mine="},
    {"the space before line", 0, " line=", "!line="},
    {"the = of line", -1, " line=", " line<"},
    {"the line's check removed", 0, nullptr, ""},
    {"all fields removed", -1, nullptr, nullptr},
};

TEST(Checksums, AKeyFlipOrAMissingCheckIsCaught) {
  ScratchDir src, arcDir;
  writeSources(src);
  for (const bool one : {false, true}) {
    SCOPED_TRACE(one ? "archive of one file" : "archive of four files");
    const std::string arc = arcDir.file(one ? "one" : "four");
    ASSERT_EQ(tolvy(src.path(), one ? std::vector<std::string>{"--checksums", "-1", arc, "prose.txt"}
                                    : createArgs({"--checksums"}, "-1", arc))
                  .status,
              0);
    const std::string good = text(arc);
    for (const KeyDamage& d : kKeyDamages) {
      // A lone line without its check is an archive as written before.
      if (one && !d.from) continue;
      ArchiveParts p = split(good);
      const size_t n = d.line < 0 ? p.lines.size() - 1 : static_cast<size_t>(d.line);
      std::string& l = p.lines[n];
      const std::string name = parseLine(l).name;
      if (d.from)
        l.replace(l.find(d.from), std::strlen(d.from), d.to);
      else if (d.to)
        l = withoutLineCheck(l);
      else
        l = l.substr(0, l.find(' ')) + l.substr(l.find('\t'));
      expectListDamageCaught(p.join(), src, d.what);
      ScratchDir out;
      writeFile(arcDir.file("bad"), p.join());
      const RunResult x = tolvy(out.path(), {arcDir.file("bad")});
      EXPECT_TRUE(contains(x.err, "list line " + std::to_string(n + 1) + " (" + name + "): the line is damaged"))
          << d.what << "\n" << x.err;
    }
  }
}

TEST(Checksums, AnArchiveWrittenBeforeLinesWereCheckedReadsAsBefore) {
  // tests/data/checksums_before_line_field.tlv: "tolvy --checksums -1" of
  // these two files, written before list lines carried a check.
  const std::string alpha = "The first small file of the fixture.\nIt has two lines.\n";
  const std::string beta = "A second file, a little different:\nthree lines\nof text.\n";
  const std::string fixture = std::string(TOLVY_SOURCE_DIR) + "/tests/data/checksums_before_line_field.tlv";
  const ArchiveParts p = split(text(fixture));
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_TRUE(hasFields(p.lines[0], {"xxh3"})) << p.lines[0];
  ScratchDir out;
  const RunResult x = tolvy(out.path(), {fixture});
  EXPECT_EQ(x.status, 0) << x.out << x.err;
  EXPECT_EQ(text(out.file("alpha.txt")), alpha);
  EXPECT_EQ(text(out.file("beta.txt")), beta);
  const RunResult cmp = tolvy(out.path(), {fixture});
  EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;
  EXPECT_TRUE(contains(cmp.out, "beta.txt: identical")) << cmp.out;
  EXPECT_EQ(tolvy(out.path(), {"--test", fixture}).status, 0);
  const RunResult l = tolvy(out.path(), {"--list", fixture});
  EXPECT_EQ(l.status, 0);
  EXPECT_TRUE(contains(l.out, "  xxh3=203c144da2dfef44  beta.txt\n")) << l.out;

  // Its file checks still work without line checks: a changed file hash
  // is caught as before.
  ArchiveParts damaged = p;
  damaged.lines[1][damaged.lines[1].find("xxh3=") + 5] ^= 1;
  ScratchDir dir;
  writeFile(dir.file("bad"), damaged.join());
  const RunResult t = tolvy(dir.path(), {"--test", dir.file("bad")});
  EXPECT_EQ(t.status, 1);
  EXPECT_TRUE(contains(t.err, "beta.txt: checksum mismatch")) << t.err;
}

}  // namespace
