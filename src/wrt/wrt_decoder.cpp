/*
 * Turns one stream back into text on demand. The first call of slowPath runs start, which checks
 * the header and trailer, loads the dictionaries and leaves currentByte_ on the first body byte.
 * After that slowPath repeats step until a byte waits in outputBuffer_. Each step reads tokens
 * through advance and writes through emitChar. The parts share currentByte_: below zero it means
 * that no body is left, so failures set it to -1 to stop the loop. For each stream begin comes
 * before attach, since begin empties the source.
 */
#include "wrt/wrt_decoder.h"

#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "wrt/file_bytes.h"
#include "wrt/wrt_mode.h"
#include "wrt/wrt_tokens.h"

namespace tolvy {

namespace {

// H1 bits this encoder always writes (textMode and the low two bits) and
// never writes (pairCodes, bit 0x20, lineStartSpace).
constexpr int kH1AlwaysSet = kH1TextMode | kH1LowBits;
constexpr int kH1NeverSet = kH1PairCodes | kH1Reserved | kH1LineStartSpace;
constexpr int kH2Known = kH2CaseFlags | kH2Utf8Latin1;

// A name from a stream, fit for a message: bytes outside 32..126 as \xNN.
std::string printable(const std::string& name) {
  std::string out;
  // The bytes are taken as unsigned so that one above 127 is not sign-extended by %02X: 0xE9 gives
  // \xE9, four characters and a NUL in buf.
  for (unsigned char c : name) {
    if (c >= 32 && c <= 126) {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

void WrtDecoder::begin() {
  phase_ = Phase::kNotStarted;
  source_ = WrtByteSource{};
  outputLength_ = outputRead_ = 0;
  currentByte_ = -1;
  bodyPulled_ = bodyLength_ = 0;
  streamCorrupt_ = false;
  failureText_.clear();
}

void WrtDecoder::markCorrupt(const char* why) {
  // The first reason is kept; a later call cannot replace it.
  if (failureText_.empty()) failureText_ = why;
  streamCorrupt_ = true;
  currentByte_ = -1;
}

// For damage met after start has succeeded. Header and trailer faults go to markCorrupt directly,
// so they print nothing and leave *corruptSeen_ alone.
void WrtDecoder::markBodyCorrupt(const char* why) {
  std::printf("File is corrupted!\n");
  *corruptSeen_ = true;
  markCorrupt(why);
}

// Does not touch *bytesTaken: start adds header and trailer in one sum once everything has been
// accepted, so a stream refused there leaves the count as it was.
int WrtDecoder::takeHeaderByte() { return getc_unlocked(source_.stream); }

void WrtDecoder::advance() {
  // The limit keeps the bytes behind the body (the trailer and the t bytes before it) from being
  // decoded as tokens.
  if (bodyPulled_ < bodyLength_) {
    currentByte_ = getc_unlocked(source_.stream);
    ++*source_.bytesTaken;
    ++bodyPulled_;
  } else {
    currentByte_ = -1;
  }
}

std::string WrtDecoder::resolveStreamDictionary(const std::string& rebuiltName) const {
  // Streams hold lower-cased names; on a file system that tells case apart
  // the file is the first readable one whose name equals the rebuilt one
  // ignoring case, as the detection kept it.
  const std::string prefix = place_->prefix();
  for (const std::string& name : platform::findFiles(prefix, rebuiltName, "")) {
    // A longer or shorter name cannot be the rebuilt one, whatever the search returned.
    if (name.size() != rebuiltName.size()) continue;
    // Opened only to see that it can be read; the handle is closed at once because the caller
    // needs the path.
    if (FILE* f = platform::openRegularFile(prefix + name)) {
      std::fclose(f);
      return prefix + name;
    }
  }
  return prefix + rebuiltName;  // the built-in name still opens its copy in the program
}

void WrtDecoder::start() {
  currentByte_ = -1;
  bodyPulled_ = bodyLength_ = 0;
  heldSpace_ = -1;
  capitaliseNext_ = false;
  capsMode_ = 0;
  FILE* s = source_.stream;
  if (!s || !source_.bytesTaken) {
    markCorrupt("no text stream to decode");
    return;
  }
  // The stream need not begin at offset 0 of its file, so every later seek is relative to this
  // position.
  const long start = std::ftell(s);
  uint32_t streamLength = 0;
  const bool lengthRead = getBigEndian32(s, streamLength);
  const int h1 = takeHeaderByte(), h2 = takeHeaderByte();
  if (!lengthRead || h1 == EOF || h2 == EOF)
    return markCorrupt("corrupt text stream: its header is cut short");
  const int64_t n = streamLength;
  if ((h1 & kH1AlwaysSet) != kH1AlwaysSet || (h1 & kH1NeverSet) || (h2 & ~kH2Known))
    return markCorrupt("corrupt text stream: its header holds mode bits this program never writes");

  int flags = kInitialMode;
  // Each of the four flags is set or cleared explicitly, so the header overrides whatever
  // kInitialMode holds for it.
  auto setFlag = [&](int flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); };
  setFlag(kDictionaryOn, h1 & kH1DictionaryOn);
  setFlag(kPunctuationSpacing, h1 & kH1PunctuationSpacing);
  setFlag(kCaseFlags, h2 & kH2CaseFlags);
  setFlag(kUtf8Latin1, h2 & kH2Utf8Latin1);
  modeFlags_ = flags;

  int d = 0;
  std::string shortSuffix, generalSuffix;
  if (modeFlags_ & kDictionaryOn) {
    const int index = takeHeaderByte();
    if (index == EOF) return markCorrupt("corrupt text stream: its header is cut short");
    if (index >= kCharsetPairs)
      return markCorrupt("corrupt text stream: charset index out of range");
    dictionary_->setCharsetIndex(index);
    for (std::string* suffix : {&shortSuffix, &generalSuffix}) {
      const int length = takeHeaderByte();
      if (length == EOF) return markCorrupt("corrupt text stream: its header is cut short");
      for (int i = 0; i < length; ++i) {
        const int c = takeHeaderByte();
        if (c == EOF) return markCorrupt("corrupt text stream: its header is cut short");
        suffix->push_back(static_cast<char>(c));
      }
    }
    // One charset index byte, two length bytes and the suffixes. Suffixes of 2 and 3 bytes give d
    // = 8, so the body starts at offset 6 + 8 = 14.
    d = 3 + int(shortSuffix.size() + generalSuffix.size());
  } else {
    // The dictionary object outlives the stream, and step reads its index even without a
    // dictionary, so the index of an earlier stream must not remain.
    dictionary_->setCharsetIndex(0);
  }
  // Ten bytes are the length, two mode bytes and the trailer. The check also keeps the seek to n -
  // 4 from landing inside the header.
  if (n < 10 + d) return markCorrupt("corrupt text stream: length below its header and trailer");

  // The trailer: four bytes at the stream's end (zero as written).
  if (std::fseek(s, start + long(n) - 4, SEEK_SET) != 0)
    return markCorrupt("corrupt text stream: shorter than its length");
  uint32_t trailer = 0;
  if (!getBigEndian32(s, trailer))
    return markCorrupt("corrupt text stream: shorter than its length");
  const int64_t t = trailer;
  if (10 + d + t > n) return markCorrupt("corrupt text stream: trailer longer than the stream");

  // A suffix never makes a path that leaves the dictionary directory; the
  // dictionary it names is as missing as one that is not there.
  const std::pair<const char*, const std::string*> named[] = {{kShortListPrefix, &shortSuffix},
                                                              {kDictionaryPrefix, &generalSuffix}};
  // The explicit length 2 keeps the NUL in the search set. A NUL in a suffix would end the path
  // early once it is passed as a C string, and so name another file.
  for (const auto& entry : named)
    if (entry.second->find_first_of(std::string("/\0", 2)) != std::string::npos) {
      // printable also turns a NUL into \x00; raw, it would cut the message short at c_str().
      const std::string why =
          "dictionary " + printable(entry.first + *entry.second + ".dic") +
          " cannot be loaded: the stream's name for it is not a plain file name";
      return markCorrupt(why.c_str());
    }
  const std::string shortPath =
      shortSuffix.empty() ? "" : resolveStreamDictionary(kShortListPrefix + shortSuffix + ".dic");
  const std::string generalPath =
      generalSuffix.empty() ? ""
                            : resolveStreamDictionary(kDictionaryPrefix + generalSuffix + ".dic");
  if (!dictionary_->load(*place_, generalSuffix.empty() ? nullptr : generalPath.c_str(),
                         shortSuffix.empty() ? nullptr : shortPath.c_str(), modeFlags_, nullptr)) {
    // streamCorrupt_ stays false, which is how failureKind tells this from a damaged stream.
    // currentByte_ is still -1, so slowPath ends without giving a byte.
    failureText_ = "dictionary " + dictionary_->failedDictionary() + " cannot be loaded";
    return;
  }

  std::fseek(s, start + 6 + d, SEEK_SET);
  // With the pulls below the count grows by exactly N over a whole decode,
  // which the verification compares with the stream's length.
  *source_.bytesTaken += int(10 + d + t);
  // With n = 100, d = 8 and t = 0 the body has 82 bytes: 18 are counted above and 82 by advance,
  // 100 together. The checks above keep this from going negative.
  bodyLength_ = n - (10 + d + t);
  advance();
}

// Holds back at most one space. For "a", two spaces and "b", the first space is held, the second
// writes one and leaves one held, and "b" writes that one before itself.
void WrtDecoder::emitChar(int c) {
  if (heldSpace_ < 0 && c == 32) {
    heldSpace_ = 32;
    return;
  }
  if (heldSpace_ == 32) {
    outputBuffer_[outputLength_++] = 32;
    if (c == 32) return;  // still one space held
    heldSpace_ = -1;
  }
  if (c < 0) return;  // the final flush
  // A Latin-1 byte becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
  if (c > 127 && (modeFlags_ & kUtf8Latin1)) {
    outputBuffer_[outputLength_++] = static_cast<uint8_t>((c >> 6) | 0xC0);
    outputBuffer_[outputLength_++] = static_cast<uint8_t>((c & 0x3F) | 0x80);
  } else {
    outputBuffer_[outputLength_++] = static_cast<uint8_t>(c);
  }
}

// Expects currentByte_ on the first byte of a code and leaves it on the last, so the caller
// advances. Returns the word's length, or 0 after marking the stream corrupt.
int WrtDecoder::readWordCode(uint8_t* buffer) {
  const CodeTables& codes = dictionary_->codes();
  auto cutShort = [&]() {
    markBodyCorrupt("corrupt text stream: a word code is cut short by its end");
    return 0;
  };
  int k;
  const int i1 = codes.indexOf(currentByte_);
  if (i1 < kSingleByteCodes) {
    k = i1;
  } else {
    // Indices 81, 5 give k = 80 + 5 + 80 = 165, which is word 166. Indices 113, 82, 7 give k =
    // 2560 + 160 + 7 + 2640 = 5367, which is word 5368.
    int a = i1 < kThirdLevelBase ? kSingleByteCodes * (i1 - kSecondLevelBase)
                                 : kTwoByteSpan * (i1 - kThirdLevelBase);
    advance();
    if (currentByte_ < 0) return cutShort();
    const int i2 = codes.indexOf(currentByte_);
    if (i2 < kSingleByteCodes) {
      k = a + i2 + kSingleByteCodes;
    } else {
      a += i2 < kThirdLevelBase ? kSingleByteCodes * (i2 - kSecondLevelBase)
                                : kTwoByteSpan * (i2 - kThirdLevelBase);
      advance();
      if (currentByte_ < 0) return cutShort();
      const int i3 = codes.indexOf(currentByte_);
      if (i3 < kSingleByteCodes) {
        k = a + i3 + kTwoByteWordLimit;
      } else {
        // Four-byte codes are never written; they number no loaded word.
        if (i3 < kThirdLevelBase) a += kSingleByteCodes * (i3 - kSecondLevelBase);
        advance();
        if (currentByte_ < 0) return cutShort();
        const int i4 = codes.indexOf(currentByte_);
        if (i4 < kSingleByteCodes)
          a += i4;
        else
          std::printf("error\n");
        // This puts k at 43,600 or above, beyond any word count, so the check below rejects the
        // code.
        k = a + kWordCapacity;
      }
    }
  }
  const WordTable& words = dictionary_->words();
  if (k < 0 || k + 1 > words.count()) {
    markBodyCorrupt("corrupt text stream: a word code names no dictionary word");
    return 0;
  }
  const int length = words.length(k + 1);
  // The NUL is copied too: at most 255 + 1 bytes, which fit the 257 of word_.
  std::memcpy(buffer, words.text(k + 1), size_t(length) + 1);
  return length;
}

// Undoes one token and leaves currentByte_ on the next. Its longest output is a held space and a
// 255-letter word at two bytes a letter, 511 bytes, so outputBuffer_ needs no bounds check.
void WrtDecoder::step() {
  const CharsetTables& charsets = dictionary_->charsets();
  const CodeTables& codes = dictionary_->codes();
  const int pair = dictionary_->charsetIndex();
  int c = currentByte_;
  if (codes.isCodeByte(c) && (modeFlags_ & kDictionaryOn)) {
    const int length = readWordCode(word_);
    if (capitaliseNext_) {
      capitaliseNext_ = false;
      if (length > 0) word_[0] = static_cast<uint8_t>(charsets.toUpper(word_[0]));
    }
    // Case is applied to the stored spelling first, and only then is the letter moved to the
    // stream's pair. Capitals mode lasts beyond the word, until a non-letter or a token ends it.
    for (int i = 0; i < length; ++i) {
      int b = word_[i];
      if (capsMode_ != 0) b = charsets.toUpper(b);
      if (pair > 0) b = charsets.toPair(b, pair);
      emitChar(b);
    }
    // After corruption currentByte_ must stay -1; another advance could read on into the body.
    if (!streamCorrupt_) advance();
    return;
  }
  if (codes.mustEscape(c)) {
    switch (c) {
      case kEscape:
        capitaliseNext_ = false;
        capsMode_ = 0;
        advance();
        if (currentByte_ < 0)
          return markBodyCorrupt("corrupt text stream: an escape is cut short by its end");
        // The byte after an escape is text even if it looks like a code or a flag, but a held
        // space and the UTF-8 conversion still apply to it.
        emitChar(currentByte_);
        advance();
        return;
      case kRemovableSpace:
        if (heldSpace_ == 32) heldSpace_ = -1;
        advance();
        return;
      case kCrLf:
        emitChar(13);
        // The line feed leaves the switch and goes on below, so it meets a pending case flag like
        // any other character.
        c = 10;  // CR LF
        break;
      case kCapitaliseNext:
        capitaliseNext_ = true;
        capsMode_ = 0;
        advance();
        return;
      case kCapitalsWord:
        capsMode_ = 2;
        advance();
        return;
      case kCapitalsEnd:
        capitaliseNext_ = false;
        capsMode_ = 0;
        advance();
        if (currentByte_ == 32) advance();  // the removable space after it
        return;
      default:
        break;
    }
  }
  // A lower-case letter of the chosen pair, upper-cased by a pending flag.
  bool isLetter;
  if (capsMode_ != 0) {
    if (capsMode_ == 2) capsMode_ = 1;
    const int upper = charsets.toUpper(c, pair, isLetter);
    if (isLetter)
      c = upper;
    else
      capsMode_ = 0;
  } else if (capitaliseNext_) {
    // Used up by this character even when it is no letter.
    capitaliseNext_ = false;
    c = charsets.toUpper(c, pair, isLetter);
  }
  emitChar(c);
  advance();
}

int WrtDecoder::slowPath() {
  if (phase_ == Phase::kNotStarted) {
    start();
    outputLength_ = outputRead_ = 0;
    phase_ = Phase::kRunning;
  }
  if (phase_ == Phase::kRunning) {
    // Loops because a step may write nothing, as when it holds a space or only sets a flag.
    for (;;) {
      if (outputRead_ < outputLength_) return outputBuffer_[outputRead_++];
      if (currentByte_ < 0) break;
      outputLength_ = outputRead_ = 0;
      step();
      // Corruption ends this stream only: every stream is copied whole
      // before it is decoded, so the files after it still decode.
      if (streamCorrupt_) phase_ = Phase::kFinished;
    }
    // Writes a space still held when the text ends; a corrupt stream drops it.
    if (!streamCorrupt_) emitChar(-1);
    phase_ = Phase::kFinished;
  }
  if (outputRead_ < outputLength_) return outputBuffer_[outputRead_++];
  return -1;
}

}  // namespace tolvy
