// Fuzz target: files made from the input are archived and extracted again,
// in process, exactly as the program runs it; every file must come back
// byte for byte. A failed creation, a failed extraction, a file that
// differs, a file missing or one more file is a finding (abort).
//
// Input layout:
//   byte 0         bits 0-1 the level (0..3: higher levels are slow),
//                  bits 2-3 the number of files (value % 3 + 1),
//                  bit 4 --adaptive
//   one byte per file, its shape:
//                  bits 0-1 kind: 0 the bytes as they are; 1 "MZ" and the
//                  bytes (the x86 transform); 2 letters, spaces, newlines
//                  and punctuation; 3 words of the built-in dictionary, two
//                  input bytes to a word (word, then case and separator),
//                  bit 2 (letters) capitalised words,
//                  bit 3 (letters, words) lines end in CR LF
//   one byte per file but the last: its share of the bytes still left, in
//                  256ths
//   the rest       the files' bytes, in order; the last takes what is left
// Bytes 2 and 3 keep the text transform on the paths of real text (word
// replacement, case flags, line ends), not only on the escapes of binary
// data, which every other file already takes.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/archive.h"
#include "wrt/builtin_dictionary.h"

namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {"a", "b", "c"};
const char kArchive[] = "a.tlv";
const char kDictionaryFile[] = "temp_QEMT_dict1.dic";

// A scratch directory, on tmpfs where there is one (a run writes and reads
// every file several times), with src/ (the files and the archive) and
// out/ (the extraction).
const fs::path& scratch() {
  // Never destroyed: the exit handler below still needs it.
  static const fs::path& dir = *new fs::path([] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/tolvy-roundtrip-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    // The runs print a line per file; nobody reads it here.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    fs::create_directory(fs::path(pattern) / "src");
    fs::create_directory(fs::path(pattern) / "out");
    // Gone when the fuzzer ends normally; after a finding it stays for a
    // look.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch(), ignored);
    });
    return std::string(pattern);
  }());
  return dir;
}

// The first 256 words of the built-in dictionary (its lines after the
// count and the blank lines).
const std::vector<std::string>& words() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> w;
    const char* p = reinterpret_cast<const char*>(tolvy::builtInDictionaryData());
    const char* const end = p + tolvy::builtInDictionarySize();
    bool first = true;
    while (p < end && w.size() < 256) {
      const char* e = p;
      while (e < end && *e != '\n' && *e != '\r') ++e;
      if (!first && e > p) w.emplace_back(p, e);
      first = false;
      p = e + 1;
    }
    if (w.size() < 256) std::abort();
    return w;
  }();
  return list;
}

[[noreturn]] void finding(const char* what, const char* name = "") {
  std::fprintf(stderr, "roundtrip_fuzz: %s %s\n", what, name);
  std::abort();
}

std::string newline(bool crlf) { return crlf ? "\r\n" : "\n"; }

// A file's bytes from its part of the input, by its shape byte.
std::string shapeFile(uint8_t shape, const uint8_t* p, size_t n) {
  const bool capitals = shape & 4;
  const bool crlf = shape & 8;
  std::string s;
  switch (shape & 3) {
    case 0:
      s.assign(reinterpret_cast<const char*>(p), n);
      break;
    case 1:
      s = "MZ";
      s.append(reinterpret_cast<const char*>(p), n);
      break;
    case 2: {
      static const char kPunctuation[] = ".,;:!?'-";
      bool wordStart = true;
      for (size_t i = 0; i < n; ++i) {
        const unsigned b = p[i];
        const unsigned c = b % 32;
        if (c < 26) {
          // Half the words start with a capital; an eighth of the letters
          // elsewhere are capitals too.
          const bool upper = capitals && (wordStart ? b >= 0x80 : b >= 0xE0);
          s += static_cast<char>((upper ? 'A' : 'a') + c);
          wordStart = false;
        } else if (c < 30) {
          s += ' ';
          wordStart = true;
        } else if (c == 30) {
          s += newline(crlf);
          wordStart = true;
        } else {
          s += kPunctuation[b >> 5];
        }
      }
      break;
    }
    default: {
      static const char* const kSeparators[] = {" ", " ", " ", " ", "\n", ", ", ". ", ""};
      const std::vector<std::string>& w = words();
      for (size_t i = 0; i + 1 < n; i += 2) {
        std::string word = w[p[i]];
        const unsigned f = p[i + 1];
        if ((f & 3) == 2 && !word.empty()) {
          word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        } else if ((f & 3) == 3) {
          for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        s += word;
        const unsigned sep = (f >> 2) & 7;
        s += sep == 4 ? newline(crlf) : kSeparators[sep];
      }
      break;
    }
  }
  return s;
}

std::string readWhole(const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) finding("cannot open", path.c_str());
  std::string s;
  char buffer[1 << 14];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, got);
  std::fclose(f);
  return s;
}

void writeWhole(const fs::path& path, const std::string& s) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fclose(f) != 0) std::abort();
}

// Runs the program in directory dir with args.
int runIn(const fs::path& dir, std::vector<std::string> args) {
  if (chdir(dir.c_str()) != 0) std::abort();
  args.insert(args.begin(), "tolvy");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = tolvy::runArchiver(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned level = data[0] & 3;
  const size_t count = ((data[0] >> 2) & 3) % 3 + 1;
  const bool adaptive = data[0] & 16;
  const size_t header = 1 + count + (count - 1);
  if (size < header) return 0;
  const uint8_t* shapes = data + 1;
  const uint8_t* shares = shapes + count;
  const uint8_t* p = data + header;
  size_t left = size - header;
  std::vector<std::string> files;
  for (size_t i = 0; i < count; ++i) {
    const size_t n = i + 1 < count ? left * shares[i] / 256 : left;
    files.push_back(shapeFile(shapes[i], p, n));
    p += n;
    left -= n;
  }

  const fs::path& dir = scratch();
  const fs::path src = dir / "src";
  const fs::path out = dir / "out";
  std::error_code ignored;
  fs::remove(src / kArchive, ignored);
  for (size_t i = 0; i < count; ++i) writeWhole(src / kNames[i], files[i]);
  // out/ is emptied but for the dictionary file, which every run would
  // write again.
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().filename() != kDictionaryFile) fs::remove_all(entry.path(), ignored);

  std::vector<std::string> create;
  if (adaptive) create.push_back("--adaptive");
  create.push_back(std::string("-") + static_cast<char>('0' + level));
  create.push_back(kArchive);
  for (size_t i = 0; i < count; ++i) create.push_back(kNames[i]);
  if (runIn(src, create) != 0) finding("creation failed");
  if (runIn(out, {(src / kArchive).string()}) != 0) finding("extraction failed");
  if (chdir(dir.c_str()) != 0) std::abort();

  for (size_t i = 0; i < count; ++i)
    if (readWhole(out / kNames[i]) != files[i]) finding("differs:", kNames[i]);
  // Nothing else was written: out/ holds the files and the dictionary.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().filename() != kDictionaryFile) ++entries;
  if (entries != count) finding("out/ holds other files");
  return 0;
}
