// WRT decoder: WRT stream -> text, one byte per call.
//
// The header names the dictionaries, so they are loaded before the first
// body byte; the trailer's length is read before the body too, which is why
// the stream must be in a seekable file. Each decodeStep undoes one body
// token into outputBuffer; a space is held back by emitChar until the next
// token shows whether an 8 removes it.
//
// A stream from an archive may be damaged. Every header field is checked
// before it is used (lengths, the charset index, the dictionary names, mode
// bits this encoder never writes), a word code is checked against the
// loaded words, and a code or escape cut short by the end of the body is
// corrupt too; a corrupt stream ends the text and is reported through
// decodeFailure().
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "wrt/wrt_engine.h"
#include "wrt/wrt_tokens.h"

namespace tolvy {

namespace {

// H1 bits this encoder always writes (textMode and the low two bits) and
// never writes (pairCodes, bit 0x20, lineStartSpace).
constexpr int kH1AlwaysSet = 0x08 | 0x03;
constexpr int kH1NeverSet = 0x80 | 0x20 | 0x04;
constexpr int kH2Known = 0x20 | 0x10;

// A name from a stream, fit for a message: bytes outside 32..126 as \xNN.
std::string printable(const std::string& name) {
  std::string out;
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

void WrtEngine::beginDecoding() {
  decoderPhase = 0;
  decodeSource = WrtByteSource{};
  outputLength = outputRead = 0;
  currentByte = -1;
  bodyPulled = bodyLength = 0;
  streamCorrupt = false;
  failureText.clear();
}

void WrtEngine::markCorrupt(const char* why) {
  if (failureText.empty()) failureText = why;
  streamCorrupt = true;
  currentByte = -1;
}

int WrtEngine::takeHeaderByte() { return getc_unlocked(decodeSource.stream); }

void WrtEngine::advance() {
  if (bodyPulled < bodyLength) {
    currentByte = getc_unlocked(decodeSource.stream);
    ++*decodeSource.bytesTaken;
    ++bodyPulled;
  } else {
    currentByte = -1;
  }
}

std::string WrtEngine::resolveStreamDictionary(const std::string& rebuiltName) {
  // Streams hold lower-cased names; on a file system that tells case apart
  // the file is the first readable one whose name equals the rebuilt one
  // ignoring case, as the detection kept it.
  const std::string prefix = dictionaryPrefix();
  for (const std::string& name : platform::findFiles(prefix, rebuiltName, "")) {
    if (name.size() != rebuiltName.size()) continue;
    if (FILE* f = std::fopen((prefix + name).c_str(), "rb")) {
      std::fclose(f);
      return prefix + name;
    }
  }
  return prefix + rebuiltName;  // the built-in name still opens its copy in the program
}

void WrtEngine::startDecoder() {
  currentByte = -1;
  bodyPulled = bodyLength = 0;
  heldSpace = -1;
  capitaliseNext = false;
  capsMode = 0;
  FILE* s = decodeSource.stream;
  if (!s || !decodeSource.bytesTaken) {
    markCorrupt("no text stream to decode");
    return;
  }
  const long start = std::ftell(s);
  int header[6];
  for (int& b : header) b = takeHeaderByte();
  for (int b : header)
    if (b == EOF) return markCorrupt("corrupt text stream: its header is cut short");
  const int64_t n = (int64_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
  const int h1 = header[4], h2 = header[5];
  if ((h1 & kH1AlwaysSet) != kH1AlwaysSet || (h1 & kH1NeverSet) || (h2 & ~kH2Known))
    return markCorrupt("corrupt text stream: its header holds mode bits this program never writes");

  resetMode();
  auto setFlag = [&](int flag, bool on) { modeFlags = on ? (modeFlags | flag) : (modeFlags & ~flag); };
  setFlag(kDictionaryOn, h1 & 0x40);
  setFlag(kPunctuationSpacing, h1 & 0x10);
  setFlag(kCaseFlags, h2 & 0x20);
  setFlag(kUtf8Latin1, h2 & 0x10);

  int d = 0;
  std::string shortSuffix, generalSuffix;
  if (modeFlags & kDictionaryOn) {
    const int index = takeHeaderByte();
    if (index == EOF) return markCorrupt("corrupt text stream: its header is cut short");
    if (index > 5) return markCorrupt("corrupt text stream: charset index out of range");
    charsetIndex = index;
    for (std::string* suffix : {&shortSuffix, &generalSuffix}) {
      const int length = takeHeaderByte();
      if (length == EOF) return markCorrupt("corrupt text stream: its header is cut short");
      for (int i = 0; i < length; ++i) {
        const int c = takeHeaderByte();
        if (c == EOF) return markCorrupt("corrupt text stream: its header is cut short");
        suffix->push_back(static_cast<char>(c));
      }
    }
    d = 3 + int(shortSuffix.size() + generalSuffix.size());
  } else {
    charsetIndex = 0;
  }
  if (n < 10 + d) return markCorrupt("corrupt text stream: length below its header and trailer");

  // The trailer: four bytes at the stream's end (zero as written).
  if (std::fseek(s, start + long(n) - 4, SEEK_SET) != 0)
    return markCorrupt("corrupt text stream: shorter than its length");
  int64_t t = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = takeHeaderByte();
    if (c == EOF) return markCorrupt("corrupt text stream: shorter than its length");
    t = (t << 8) | c;
  }
  if (10 + d + t > n) return markCorrupt("corrupt text stream: trailer longer than the stream");

  // A suffix never makes a path that leaves the dictionary directory; the
  // dictionary it names is as missing as one that is not there.
  const std::pair<const char*, const std::string*> named[] = {{"temp_QEMT_dict_sh", &shortSuffix},
                                                              {"temp_QEMT_dict", &generalSuffix}};
  for (const auto& entry : named)
    if (entry.second->find_first_of(std::string("/\0", 2)) != std::string::npos) {
      const std::string why = "dictionary " + printable(entry.first + *entry.second + ".dic") +
                              " cannot be loaded: the stream's name for it is not a plain file name";
      return markCorrupt(why.c_str());
    }
  const std::string shortPath =
      shortSuffix.empty() ? "" : resolveStreamDictionary("temp_QEMT_dict_sh" + shortSuffix + ".dic");
  const std::string generalPath =
      generalSuffix.empty() ? "" : resolveStreamDictionary("temp_QEMT_dict" + generalSuffix + ".dic");
  if (!loadDictionaries(generalSuffix.empty() ? nullptr : generalPath.c_str(),
                        shortSuffix.empty() ? nullptr : shortPath.c_str(), false)) {
    failureText = "dictionary " + failedDictionary + " cannot be loaded";
    return;
  }

  std::fseek(s, start + 6 + d, SEEK_SET);
  // With the pulls below the count grows by exactly N over a whole decode,
  // which the verification compares with the stream's length.
  *decodeSource.bytesTaken += int(10 + d + t);
  bodyLength = n - (10 + d + t);
  advance();
}

void WrtEngine::emitChar(int c) {
  if (heldSpace < 0 && c == 32) {
    heldSpace = 32;
    return;
  }
  if (heldSpace == 32) {
    outputBuffer[outputLength++] = 32;
    if (c == 32) return;  // still one space held
    heldSpace = -1;
  }
  if (c < 0) return;  // the final flush
  if (c > 127 && (modeFlags & kUtf8Latin1)) {
    outputBuffer[outputLength++] = static_cast<uint8_t>((c >> 6) | 0xC0);
    outputBuffer[outputLength++] = static_cast<uint8_t>((c & 0x3F) | 0x80);
  } else {
    outputBuffer[outputLength++] = static_cast<uint8_t>(c);
  }
}

int WrtEngine::readWordCode(uint8_t* buffer) {
  auto cutShort = [&]() {
    std::printf("File is corrupted!\n");
    corruptFlag = true;
    markCorrupt("corrupt text stream: a word code is cut short by its end");
    return 0;
  };
  int k;
  const int i1 = codeIndexOf[currentByte];
  if (i1 < kSingleByteCodes) {
    k = i1;
  } else {
    int a = i1 < kThirdLevelBase ? kSingleByteCodes * (i1 - kSecondLevelBase)
                                 : kTwoByteSpan * (i1 - kThirdLevelBase);
    advance();
    if (currentByte < 0) return cutShort();
    const int i2 = codeIndexOf[currentByte];
    if (i2 < kSingleByteCodes) {
      k = a + i2 + kSingleByteCodes;
    } else {
      a += i2 < kThirdLevelBase ? kSingleByteCodes * (i2 - kSecondLevelBase)
                                : kTwoByteSpan * (i2 - kThirdLevelBase);
      advance();
      if (currentByte < 0) return cutShort();
      const int i3 = codeIndexOf[currentByte];
      if (i3 < kSingleByteCodes) {
        k = a + i3 + kTwoByteWordLimit;
      } else {
        // Four-byte codes are never written; they number no loaded word.
        if (i3 < kThirdLevelBase) a += kSingleByteCodes * (i3 - kSecondLevelBase);
        advance();
        if (currentByte < 0) return cutShort();
        const int i4 = codeIndexOf[currentByte];
        if (i4 < kSingleByteCodes)
          a += i4;
        else
          std::printf("error\n");
        k = a + kWordCapacity;
      }
    }
  }
  if (k < 0 || k + 1 > loadedWordCount()) {
    std::printf("File is corrupted!\n");
    corruptFlag = true;
    markCorrupt("corrupt text stream: a word code names no dictionary word");
    return 0;
  }
  const int length = wordLength[k + 1];
  std::memcpy(buffer, wordText[k + 1], size_t(length) + 1);
  return length;
}

void WrtEngine::decodeStep() {
  int c = currentByte;
  if (isCodeByte[c] && (modeFlags & kDictionaryOn)) {
    const int length = readWordCode(decodeWord);
    if (capitaliseNext) {
      capitaliseNext = false;
      if (length > 0) decodeWord[0] = static_cast<uint8_t>(upperLetter(decodeWord[0]));
    }
    for (int i = 0; i < length; ++i) {
      int b = decodeWord[i];
      if (capsMode != 0) b = upperLetter(b);
      if (charsetIndex > 0) b = toFilePair(b);
      emitChar(b);
    }
    if (!streamCorrupt) advance();
    return;
  }
  if (mustEscape[c]) {
    switch (c) {
      case kEscape:
        capitaliseNext = false;
        capsMode = 0;
        advance();
        if (currentByte < 0) {
          std::printf("File is corrupted!\n");
          corruptFlag = true;
          return markCorrupt("corrupt text stream: an escape is cut short by its end");
        }
        emitChar(currentByte);
        advance();
        return;
      case kRemovableSpace:
        if (heldSpace == 32) heldSpace = -1;
        advance();
        return;
      case kCrLf:
        emitChar(13);
        c = 10;  // CR LF
        break;
      case kCapitaliseNext:
        capitaliseNext = true;
        capsMode = 0;
        advance();
        return;
      case kCapitalsWord:
        capsMode = 2;
        advance();
        return;
      case kCapitalsEnd:
        capitaliseNext = false;
        capsMode = 0;
        advance();
        if (currentByte == 32) advance();  // the removable space after it
        return;
      default:
        break;
    }
  }
  // A lower-case letter of the chosen pair, upper-cased by a pending flag.
  auto upperOfChosen = [&](int b, bool& isLetter) {
    isLetter = true;
    if (b >= 'a' && b <= 'z') return b - 32;
    if (int p = lowerPosition[charsetIndex][b]) return int(upperAt[charsetIndex][p]);
    isLetter = false;
    return b;
  };
  bool isLetter;
  if (capsMode != 0) {
    if (capsMode == 2) capsMode = 1;
    const int upper = upperOfChosen(c, isLetter);
    if (isLetter)
      c = upper;
    else
      capsMode = 0;
  } else if (capitaliseNext) {
    capitaliseNext = false;
    c = upperOfChosen(c, isLetter);
  }
  emitChar(c);
  advance();
}

int WrtEngine::decodeSlowPath() {
  if (decoderPhase != 1 && decoderPhase != 2) {
    startDecoder();
    outputLength = outputRead = 0;
    decoderPhase = 1;
  }
  if (decoderPhase == 1) {
    for (;;) {
      if (outputRead < outputLength) return outputBuffer[outputRead++];
      if (currentByte < 0) break;
      outputLength = outputRead = 0;
      decodeStep();
      // Corruption ends this stream only: every stream is copied whole
      // before it is decoded, so the files after it still decode.
      if (streamCorrupt) decoderPhase = 2;
    }
    if (!streamCorrupt) emitChar(-1);
    decoderPhase = 2;
  }
  if (outputRead < outputLength) return outputBuffer[outputRead++];
  return -1;
}

}  // namespace tolvy
