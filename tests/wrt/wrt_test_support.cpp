/*
 * Turns byte strings into temporary files, runs the engine's detection, encoder or decoder over
 * them, and hands the result back as a byte string. Detection results stay in the engine between
 * calls, so the encoding path resets the mode, detects, optionally overrides the choices and only
 * then encodes. Building a stream and cutting out its body rely on the same layout: a four-byte
 * length, two flag bytes, an optional dictionary part, the body and a four-byte trailer.
 */
#include "wrt_test_support.h"

#include <cstdio>
#include <vector>

namespace tolvy_wrt_test {


namespace {

// The position fixes the word number: index 2 is word 3, "the", and index 19 is word 20, "he".
// Reordering would break the code bytes the tests expect.
const char* const kFrequentWords[80] = {
    "a",     "an",    "the",   "this",  "that",  "these", "and",   "or",   "not",   "of",
    "to",    "in",    "for",   "on",    "with",  "as",    "is",    "was",  "it",    "he",
    "she",   "they",  "we",    "you",   "i",     "be",    "are",   "were", "by",    "at",
    "from",  "his",   "her",   "their", "but",   "have",  "has",   "had",  "will",  "would",
    "can",   "could", "there", "been",  "if",    "all",   "so",    "one",  "no",    "my",
    "me",    "him",   "them",  "what",  "when",  "who",   "more",  "out",  "up",    "about",
    "into",  "than",  "its",   "only",  "some",  "do",    "said",  "other", "our",  "any",
    "may",   "then",  "also",  "such",  "us",    "new",   "two",   "time", "over",  "which"};

// "zq" and n in base 23 with letters a..w, most significant first: the
// hash of such words is a constant plus n, so no two fillers share a hash
// slot (letters from a wider range would give equal hashes, and a word
// whose three probe slots are taken is dropped).
std::string filler(int n) {
  // Four digits cover 23^4 = 279841 numbers, so every filler differs; n = 81 is 3 * 23 + 12 and
  // gives "zqaadm".
  std::string digits;
  for (int i = 0; i < 4; ++i) {
    digits.insert(digits.begin(), char('a' + n % 23));
    n /= 23;
  }
  return "zq" + digits;
}

// The int c keeps a 0xFF byte apart from EOF.
Bytes readAll(FILE* f) {
  Bytes out;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out += char(c);
  return out;
}

// The caller closes the file, which also deletes it.
FILE* fileWith(const Bytes& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

}  // namespace

std::string fixtureDictionary(const std::map<int, std::string>& extra) {
  std::map<int, std::string> words = {{kCat, "cat"},       {kDog, "dog"},
                                      {kNasa, "nasa"},     {kAbandonment, "abandonment"},
                                      {kHeated, "heated"}};
  // An extra word replaces a named one with the same number, and below it also wins over a
  // frequent word.
  for (auto& e : extra) words[e.first] = e.second;
  std::string text = "80000\n";
  for (int i = 0; i < 12; ++i) text += "\n";
  for (int n = 1; n <= tolvy::kWordCapacity; ++n) {
    auto it = words.find(n);
    if (it != words.end())
      text += it->second;
    else if (n <= 80)
      text += kFrequentWords[n - 1];
    else
      text += filler(n);
    text += "\n";
  }
  return text;
}

std::string dictionaryText(const std::vector<std::string>& charsetLines,
                           const std::vector<std::string>& words, const std::string& countLine) {
  std::string text = countLine + "\n";
  for (size_t i = 0; i < 12; ++i) text += (i < charsetLines.size() ? charsetLines[i] : "") + "\n";
  for (const std::string& w : words) text += w + "\n";
  return text;
}

std::string hex(const Bytes& b) {
  std::string s;
  char buf[4];
  // Unsigned, because a negative char would be widened to FFFFFF80 and overflow the two digits
  // that buf has room for.
  for (unsigned char c : b) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

void WrtTest::SetUp() {
  dir = std::make_unique<tolvy_test::ScratchDir>();
  // The directory must be set before rescan lists it.
  wrtEngine.setDictionaryDirectory(dir->path());
  wrtEngine.startRun();
  rescan();
}

void WrtTest::TearDown() { wrtEngine.startRun(); }

void WrtTest::writeDictionary(const std::string& name, const std::string& text) {
  tolvy_test::writeFile(dir->file(name), text);
}

// Chosen dictionaries are indexes into this list, so a scan can change what an index means.
void WrtTest::rescan() { wrtEngine.scanDictionaries(wrtEngine.dictionaryPrefix()); }

int WrtTest::detect(const Bytes& text) {
  FILE* f = fileWith(text);
  wrtEngine.resetMode();
  int r = wrtEngine.detectText(f);
  std::fclose(f);
  return r;
}

void WrtTest::chooseDictionary(int a) {
  wrtEngine.detection().chosenDictionary = a;
  // 18 is the length of "temp_QEMT_dict" plus ".dic"; temp_QEMT_dict1.dic has 19 characters and
  // leaves 1.
  wrtEngine.detection().dictionarySuffixLength = a >= 0 ? int(wrtEngine.detector().names()[a].size()) - 18 : 0;
  wrtEngine.detection().chosenShortDictionary = -1;
  wrtEngine.detection().shortDictionarySuffixLength = 0;
}

Bytes WrtTest::encode(const Bytes& text, int flags, int general) {
  FILE* in = fileWith(text);
  wrtEngine.resetMode();
  wrtEngine.detectText(in);
  // Negative flags keep everything the detection chose, and general is then ignored.
  if (flags >= 0) {
    wrtEngine.detection().modeFlags = flags;
    chooseDictionary(general);
  }
  FILE* out = std::tmpfile();
  wrtEngine.encodeText(in, out, int(text.size()));
  Bytes stream = readAll(out);
  std::fclose(in);
  std::fclose(out);
  return stream;
}

Bytes WrtTest::decode(const Bytes& stream, size_t limit, int* bytesTaken) {
  FILE* f = fileWith(stream);
  int taken = 0;
  wrtEngine.beginDecoding();
  // The source counts through this pointer, so taken must outlive the decoding loop.
  wrtEngine.attachSource(tolvy::WrtByteSource{f, &taken});
  Bytes out;
  while (out.size() < limit) {
    int c = wrtEngine.decodeNextByte();
    if (c < 0) break;
    out += char(c);
  }
  std::fclose(f);
  if (bytesTaken) *bytesTaken = taken;
  return out;
}

Bytes WrtTest::body(const Bytes& stream) {
  // Ten bytes are length, flags and trailer alone; a stream cut after H2 has six and yields an
  // empty body.
  if (stream.size() < 10) return "";
  size_t start = 6;
  if (static_cast<unsigned char>(stream[4]) & 0x40) {
    size_t lb = static_cast<unsigned char>(stream[7]);
    size_t la = static_cast<unsigned char>(stream[8 + lb]);
    // With no short suffix and the general suffix "1", the body starts at 6 + 3 + 1 = 10.
    start = 6 + 3 + la + lb;
  }
  return stream.substr(start, stream.size() - 4 - start);
}

Bytes WrtTest::makeStream(int h1, int h2, const Bytes& body, int charsetIndex,
                          const Bytes& shortSuffix, const Bytes& generalSuffix) {
  Bytes header;
  header += char(h1);
  header += char(h2);
  if (h1 & 0x40) {
    header += char(charsetIndex);
    header += char(shortSuffix.size());
    header += shortSuffix;
    header += char(generalSuffix.size());
    header += generalSuffix;
  }
  // The length counts itself and the trailer: a one-byte body with the default suffixes gives 4 +
  // 6 + 1 + 4 = 15.
  const uint32_t n = uint32_t(4 + header.size() + body.size() + 4);
  Bytes s;
  for (int shift = 24; shift >= 0; shift -= 8) s += char((n >> shift) & 255);
  return s + header + body + Bytes(4, '\0');
}

}  // namespace tolvy_wrt_test
