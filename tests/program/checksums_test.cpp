// --checksums and --attributes through the real program: the fields they
// put in the list lines, what extraction, comparison and --test do with
// them, damage of every kind they must catch, and what a reader that knows
// no fields sees (the size and the name only).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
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
// value of its form (xxh3: 16 lower-case hex digits, mode: 4 octal digits,
// mtime: decimal digits).
bool hasFields(const std::string& line, const std::vector<std::string>& keys) {
  const ParsedLine p = parseLine(line);
  if (!p.ok || p.fields.size() != keys.size()) return false;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& v = p.fields[i].second;
    if (p.fields[i].first != keys[i] || v.empty()) return false;
    const char* alphabet = keys[i] == "xxh3" ? "0123456789abcdef" : keys[i] == "mode" ? "01234567" : "0123456789";
    const size_t length = keys[i] == "xxh3" ? 16 : keys[i] == "mode" ? 4 : v.size();
    if (v.size() != length || v.find_first_not_of(alphabet) != std::string::npos) return false;
  }
  return true;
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

    // Every line carries the three fields, in order, with the file's hash.
    const std::string archive = text(arc);
    const ArchiveParts parts = split(archive);
    ASSERT_EQ(parts.lines.size(), 4u);
    for (const std::string& l : parts.lines) {
      ASSERT_TRUE(hasFields(l, {"xxh3", "mode", "mtime"})) << l;
      const ParsedLine m = parseLine(l);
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
    EXPECT_TRUE(hasFields(l, {"xxh3"})) << l;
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
// replaced by another hex digit (one bit flipped, staying a hex digit).
bool flipChecksumDigit(std::string& a, int line, int digit) {
  ArchiveParts p = split(a);
  if (line >= static_cast<int>(p.lines.size())) return false;
  const size_t at = p.lines[line].find("xxh3=") + 5 + digit;
  static const std::string kHex = "0123456789abcdef";
  char& c = p.lines[line][at];
  c = kHex[kHex.find(c) ^ 1];
  a = p.join();
  return true;
}

// A digit of the size of list line `line` flipped in its lowest bit.
bool flipSizeDigit(std::string& a, int line, bool last) {
  ArchiveParts p = split(a);
  if (line >= static_cast<int>(p.lines.size())) return false;
  const size_t digits = p.lines[line].find(' ');
  char& c = p.lines[line][last ? digits - 1 : 0];
  c = static_cast<char>(c ^ 1);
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
  std::string damaged = text(arc);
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

TEST(Checksums, ALineTooLongForItsFieldsGoesWithoutThem) {
  // 5 digits, TAB and a 480-byte name fit in 510 bytes; with the fields
  // (22 + 10 + 17 bytes) they would not.
  ScratchDir src, arcDir, out;
  const std::string component(119, 'n');
  const std::string name = component + "/" + component + "/" + component + "/" + component + "n";
  ASSERT_EQ(name.size(), 480u);
  ASSERT_EQ(run("mkdir -p " + shellQuote(name.substr(0, name.rfind('/'))), src.path()).status, 0);
  writeFile(src.file(name), proseText(12345, 4));
  writeFile(src.file("short"), proseText(1000, 5));
  const std::string arc = arcDir.file("arc");
  const RunResult c = tolvy(src.path(), {"--checksums", "--attributes", "-1", arc, name, "short"});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_TRUE(contains(c.err, ": list line longer than 510 bytes with its checksum and attributes, stored without them"))
      << c.err;
  const ArchiveParts p = split(text(arc));
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_TRUE(contains(p.lines[0] + p.lines[1], "12345\t" + name));
  EXPECT_TRUE(contains(p.lines[0] + p.lines[1], " xxh3=")) << "the short name keeps its fields";
  const RunResult x = tolvy(out.path(), {arc});
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_TRUE(readFile(out.file(name)) == readFile(src.file(name)));
}

}  // namespace
