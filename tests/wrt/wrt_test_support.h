// Shared pieces of the text-transform tests: a fixture dictionary whose
// words have known numbers, and helpers that run the engine on byte strings.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "test_support.h"
#include "wrt/wrt_engine.h"

namespace tolvy_wrt_test {

using Bytes = std::string;  // byte strings; std::string keeps the literals short

// Numbers of the named words of the fixture dictionary.
constexpr int kThe = 3, kIs = 17, kHe = 20, kCat = 9017, kDog = 14323, kNasa = 28170,
              kAbandonment = 2668, kHeated = 20423;

// The fixture dictionary text: "80000", twelve empty charset lines, then
// 43,600 words: 80 frequent words ("the" 3, "is" 17, "he" 20, ...), the
// named words above at their numbers, the extra words at theirs, and filler
// words ("zq" + letters) everywhere else.
std::string fixtureDictionary(const std::map<int, std::string>& extra = {});
// A dictionary file text with the given charset lines (12, empty when
// missing) and words, each line ended by LF.
std::string dictionaryText(const std::vector<std::string>& charsetLines,
                           const std::vector<std::string>& words, const std::string& countLine = "80000");

// "\x01\x02" style rendering of bytes, for failure messages.
std::string hex(const Bytes& b);

// Base of the engine tests: a scratch directory as the dictionary
// directory of an engine of the test's own (as each stream has its own).
class WrtTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a dictionary file into the scratch directory.
  void writeDictionary(const std::string& name, const std::string& text);
  // Lists the dictionaries of the scratch directory afresh.
  void rescan();
  // Runs resetMode and detectText on the bytes; returns the result.
  int detect(const Bytes& text);
  // Detects, then (if flags >= 0) overrides modeFlags and makes dictionary
  // `general` (an index of the scan, -1 none) the only chosen one, then
  // encodes.
  Bytes encode(const Bytes& text, int flags = -1, int general = 0);
  // Makes dictionary a (or none for -1) the chosen general dictionary and
  // chooses no short list.
  void chooseDictionary(int a);
  // Decodes a stream; stops after limit bytes or at the first -1.
  // bytesTaken receives the count the decoder added.
  Bytes decode(const Bytes& stream, size_t limit = 1u << 30, int* bytesTaken = nullptr);
  // The body of a stream (between its header and its trailer).
  static Bytes body(const Bytes& stream);
  // A stream with the given header fields and body.
  static Bytes makeStream(int h1, int h2, const Bytes& body, int charsetIndex = 0,
                          const Bytes& shortSuffix = "", const Bytes& generalSuffix = "1");

  std::unique_ptr<tolvy_test::ScratchDir> dir;
  tolvy::WrtEngine wrtEngine;
};

}  // namespace tolvy_wrt_test
