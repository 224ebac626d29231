// WrtEngine: the word-replacement text transform (WRT), one object for the
// whole run.
//
// The WRT rewrites a text before it is modelled: words found in a dictionary
// become one- to three-byte codes, capitals become flag bytes in front of
// lower-case words, and punctuation gets removable spaces so that words are
// always surrounded alike. Every byte that could be mistaken for one of these
// tokens is escaped, so the rewrite is exactly reversible.
//
// The engine is split by concept:
//   dictionary.cpp      dictionary files, the word tables and word codes
//   text_detection.cpp  the dictionary scan, text detection, mode flags
//   wrt_encoder.cpp     text -> WRT stream
//   wrt_decoder.cpp     WRT stream -> text, one byte per call
//   wrt_engine.cpp      the global object, mode reset, dictionary paths
//
// Dictionary file (text lines; a line ends at the first byte <= 32, a CR
// ending a line also takes the byte after it):
//   line 1       a word count, read and ignored
//   lines 2..13  six charset pairs: an upper line and a lower line each, the
//                upper- and lower-case letters of one code page position for
//                position; pair 0 is the dictionary's own alphabet
//   lines 14..   the words; the n-th distinct word has word number n
//
// WRT stream (multi-byte numbers big-endian):
//   0    4   N, the stream's length, this field and the trailer included
//   4    1   H1 = 0x40 dictionaryOn | 0x10 punctuationSpacing | 0x08 textMode
//               | 3 (0x80 pairCodes and 0x04 lineStartSpace are never set)
//   5    1   H2 = 0x20 caseFlags | 0x10 utf8Latin1
//   6    1   if H1 & 0x40: charsetIndex 0..5, then LB and LB short-list
//            suffix bytes, then LA and LA general suffix bytes (d = 3+LA+LB)
//   6+d      body
//   N-4  4   trailer, four zero bytes
// Body tokens: a word code (first byte a code byte); 6 x (x literally);
// 127 (next word capitalised); 14 (next word in capitals); 12 (capitals end,
// a following space is not text); 8 (the space before it is not text);
// 7 (CR LF, read only); any other byte stands for itself.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvy {

// Bits of modeFlags.
constexpr int kUtf8Latin1 = 0x01;          // C2/C3 xx pairs read as one byte 128..255
constexpr int kPairCodes = 0x02;           // never set; carried in H1
constexpr int kCaseFlags = 0x04;           // capitals folded into flag bytes
constexpr int kPunctuationSpacing = 0x08;  // removable spaces around punctuation
constexpr int kLineStartSpace = 0x10;      // never set; carried in H1
constexpr int kTextMode = 0x40;            // always set when detection ends
constexpr int kDictionaryOn = 0x80;        // words replaced by codes
constexpr int kPartialMatch = 0x400;       // prefix and suffix matches

// Word-code layout: 128 code bytes, by index k in ascending byte order.
// Indices 0..79 end a code, 80..111 begin a two-byte code or stand second
// in a three-byte code, 112..127 begin a three-byte code.
constexpr int kSingleByteCodes = 80;
constexpr int kSecondLevelPrefixes = 32;
constexpr int kThirdLevelPrefixes = 16;
constexpr int kTwoByteSpan = kSecondLevelPrefixes * kSingleByteCodes;        // 2,560
constexpr int kThreeByteSpan = kThirdLevelPrefixes * kTwoByteSpan;          // 40,960
constexpr int kTwoByteWordLimit = kSingleByteCodes + kTwoByteSpan;          // 2,640
constexpr int kWordCapacity = kTwoByteWordLimit + kThreeByteSpan;           // 43,600
constexpr int kSecondLevelBase = kSingleByteCodes;                          // 80
constexpr int kThirdLevelBase = kSingleByteCodes + kSecondLevelPrefixes;    // 112
constexpr int kCodeByteCount = kThirdLevelBase + kThirdLevelPrefixes;       // 128

constexpr int kHashBits = 21;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;

// Name of the built-in dictionary beside the program. When no such file is
// there, the copy linked into the program stands in for it.
extern const char* const kBuiltInDictionaryName;  // "temp_QEMT_dict1.dic"

// Set by a word code outside the loaded words; never cleared during the run.
// While it is set the encoder ends every stream early, so later files are
// coded untransformed.
extern bool corruptFlag;

// Where the decoder takes the stream from: a seekable file that holds the
// whole stream from its current position on, and the count of stream bytes
// taken (the transform's bytesRead), to which the decoder adds every byte
// it takes, so that after a complete decode the count has grown by N.
struct WrtByteSource {
  FILE* stream = nullptr;
  int* bytesTaken = nullptr;
};

class WrtEngine {
 public:
  WrtEngine();
  ~WrtEngine();
  WrtEngine(const WrtEngine&) = delete;
  WrtEngine& operator=(const WrtEngine&) = delete;

  // ---- Mode -------------------------------------------------------------
  // modeFlags = 0x4CD and the partial-match minimum to 5.
  void resetMode();

  // ---- Dictionary files and word codes (dictionary.cpp) -----------------
  // Rebuilds every word and code table from the named files (either may be
  // null; paths as given). chooseCharset: pick charsetIndex from
  // byteFrequency (encoder) or keep the one read from the stream (decoder).
  bool loadDictionaries(const char* generalName, const char* shortListName, bool chooseCharset);
  // Reads one charset line into positionTable (byte -> 1-based position) and
  // byteTable (position -> byte), marks its bytes in seenTable if given, and
  // advances lengthCounter (the caller sets it to 1) past each stored byte.
  // Returns the line's letter-frequency score. At most 255 bytes are stored;
  // the rest of a longer line is read and ignored.
  int64_t readCharsetLine(FILE* stream, int& lengthCounter, int32_t* positionTable,
                          int32_t* byteTable, uint8_t* seenTable);
  // Reads words until the end of the stream, the capacity or maxCount new
  // words; returns the arena position after the last word stored.
  size_t readWords(FILE* stream, size_t arenaPosition, int maxCount);
  void buildCodeTables();
  // Word number of the length bytes whose dictionaryHash is hash, or -1.
  int findWord(const uint8_t* bytes, int length, uint32_t hash) const;
  void writeWordCode(int wordNumber, FILE* out) const;
  // h = h*23 + byte over the bytes (32-bit, wrapping), low 21 bits.
  static uint32_t dictionaryHash(const uint8_t* bytes, int length);
  // The three probe slots of a string with hash h and length n.
  static uint32_t probe1(uint32_t h, int) { return h & kHashMask; }
  static uint32_t probe2(uint32_t h, int n) { return (h + 37u * uint32_t(n)) & kHashMask; }
  static uint32_t probe3(uint32_t h, int n) { return (h + 1369u * uint32_t(n)) & kHashMask; }
  int loadedWordCount() const { return nextWordNumber > 0 ? nextWordNumber - 1 : 0; }

  // ---- Detection (text_detection.cpp) -----------------------------------
  // Lists the dictionary files of directory (which ends in "./") and reads
  // the detection words of each.
  void scanDictionaries(const std::string& directory);
  // Samples the open file, chooses the dictionaries and sets modeFlags;
  // returns modeFlags (always 0xC0 or more). Leaves the file at its start.
  int detectText(FILE* file);

  // ---- Encoder (wrt_encoder.cpp) ----------------------------------------
  // Writes the WRT stream of the size bytes of input from its current
  // position to output, using the results of the detection run just
  // before. Bytes after the first size are not read. When the input ends
  // before size bytes, or the stream would be longer than maxStreamLength,
  // the stream is cut after H2 like one whose dictionary failed to load,
  // so that the verification rejects it and the file is coded untransformed.
  void encodeText(FILE* input, FILE* output, int size);
  // Longest stream the encoder keeps: N is read back as a signed 32-bit
  // count. Lowered by tests.
  int64_t maxStreamLength = INT32_MAX;

  // ---- Decoder (wrt_decoder.cpp) ----------------------------------------
  // Starts a new stream: phase 0, no source, no failure. Called when a
  // transform for a file is made and when it goes away.
  void beginDecoding();
  // The stream is read from source.stream, positioned at its start.
  void attachSource(WrtByteSource source) { decodeSource = source; }
  // The next byte of the text (0..255), or -1 when the stream yields no more.
  int decodeNextByte() {
    if (outputRead < outputLength) return outputBuffer[outputRead++];
    return decodeSlowPath();
  }
  // Why the current stream cannot give its text (a dictionary that cannot
  // be loaded, a corrupt header or body), or null.
  const char* decodeFailure() const { return failureText.empty() ? nullptr : failureText.c_str(); }

  // ---- Dictionary place -------------------------------------------------
  // Directory searched for dictionary files, ending in '/'; the program's
  // own directory unless set (tests point it at a scratch directory).
  const std::string& dictionaryDirectory();
  void setDictionaryDirectory(const std::string& directory);
  // dictionaryDirectory() + "./": the prefix of every dictionary path.
  std::string dictionaryPrefix() { return dictionaryDirectory() + "./"; }
  // Opens a dictionary for reading; the built-in name beside the program
  // falls back to the copy inside the program.
  FILE* openDictionary(const std::string& path);
  // Lower-cases a found file name for the stream: A..Z, and bytes of pair
  // 0's upper line as the tables stand.
  std::string lowerCaseName(const std::string& name) const;

  // ---- Results of the detection, read by the driver ---------------------
  int modeFlags = 0;              // 0 until the first resetMode
  int chosenDictionary = 0;       // A: index into dictionaryNames, -1 none
  int chosenShortDictionary = 0;  // B: index into dictionaryNames, -1 none

  // ---- Detection state (whole run) --------------------------------------
  std::vector<std::string> dictionaryNames;  // found names, lower-cased
  std::vector<std::string> dictionaryFiles;  // the same names as found on disk
  int dictionaryHits[255] = {};
  int totalHits = 0;
  // Detection word -> detection number; number / 1500 is the dictionary.
  std::multimap<std::string, int> detectionWords;
  uint8_t dictionaryLetters[256] = {};
  uint32_t byteFrequency[256] = {};  // byte counts of the last sample
  int previousShortDictionary = -1;
  int dictionarySuffixLength = 0;       // 0..255, 0 when no general dictionary
  int shortDictionarySuffixLength = 0;  // 0..255, 0 when no short list
  int partialMinimum = 5;  // prefixes and suffixes must be longer than this

  // ---- Charset tables (rebuilt by every load) ---------------------------
  // For pair i: position (1..255, 0 = absent) of a byte in its upper/lower
  // line, the byte at a position, and 1 + the line's length.
  int32_t upperPosition[6][256] = {};
  int32_t lowerPosition[6][256] = {};
  int32_t upperAt[6][256] = {};
  int32_t lowerAt[6][256] = {};
  int upperLength[6] = {};
  int lowerLength[6] = {};
  int charsetIndex = 0;  // pair used for the current file, 0..5

  // ---- Word tables -------------------------------------------------------
  std::unique_ptr<uint8_t[]> wordArena;  // NUL-ended words in 4-byte slots
  size_t wordArenaSize = 0;
  std::unique_ptr<const uint8_t*[]> wordText;  // [kWordCapacity + 1]
  std::unique_ptr<uint8_t[]> wordLength;       // [kWordCapacity + 1]
  int nextWordNumber = 0;  // 1 + words loaded; 0 while nothing is loaded

  // ---- Code-byte tables --------------------------------------------------
  uint8_t isCodeByte[256] = {};
  uint8_t mustEscape[256] = {};
  uint8_t codeByteAt[256] = {};   // k-th code byte
  uint8_t codeIndexOf[256] = {};  // index k of a code byte
  int codeBytes = 0;              // number of code bytes, <= 128
  // Word numbers below this have a code whose bytes all exist: when letters
  // take code bytes away, the words whose first code byte would be missing
  // are written literally instead.
  int codableLimit = kWordCapacity;
  // Path of the dictionary file whose load failed last.
  std::string failedDictionary;

 private:
  void clearCharsetTables();
  void freeWordTables();
  bool checkCharsets(const char* name, FILE* file);
  int lowerLetter(int c) const;  // A..Z and pair 0 upper -> lower
  int upperLetter(int c) const;  // a..z and pair 0 lower -> upper
  int toFilePair(int c) const;   // pair 0 letter -> the same letter of the chosen pair
  bool matchesSlot(uint32_t slot, const uint8_t* bytes, int length) const;

  // Encoder parts.
  enum class BodyEnd { kComplete, kRestart, kAbandoned };
  BodyEnd encodeBody(FILE* input, FILE* output, int size, long outputStart);
  void emitWord(const uint8_t* word, int length, int caseState, FILE* out);
  void writeLiteral(const uint8_t* bytes, int length, FILE* out) const;

  // Decoder parts.
  int decodeSlowPath();
  void startDecoder();
  void decodeStep();
  int readWordCode(uint8_t* buffer);
  void emitChar(int c);
  void advance();
  void markCorrupt(const char* why);
  int takeHeaderByte();
  std::string resolveStreamDictionary(const std::string& rebuiltName);

  std::string directory_;
  bool directorySet_ = false;

  // Decoder state.
  WrtByteSource decodeSource;
  int decoderPhase = 0;  // 0 not started, 1 running, 2 finished
  uint8_t outputBuffer[1024];
  int outputLength = 0;
  int outputRead = 0;
  int currentByte = -1;  // current body byte, -1 when the body is exhausted
  int64_t bodyPulled = 0;
  int64_t bodyLength = 0;
  uint8_t decodeWord[257];
  int heldSpace = -1;
  bool capitaliseNext = false;
  int capsMode = 0;  // 0 none, 2 a capitals word started, 1 running
  bool streamCorrupt = false;
  std::string failureText;
};

extern WrtEngine wrtEngine;

}  // namespace tolvy
