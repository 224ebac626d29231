// What the text detection decided for the file at hand; the encoder codes
// the file by it and leaves in it what it used (a UTF-8 reading given up,
// a dictionary it could not use).
#pragma once
#include "wrt/wrt_mode.h"

namespace tolvy {

struct DetectionResult {
  int modeFlags = 0;                    // 0 until the first resetMode
  int chosenDictionary = 0;             // A: index into the scan's dictionaries, -1 none
  int chosenShortDictionary = 0;        // B: index into the scan's dictionaries, -1 none
  int dictionarySuffixLength = 0;       // 0..255, 0 when no general dictionary
  int shortDictionarySuffixLength = 0;  // 0..255, 0 when no short list
  int partialMinimum = kPartialMinimum;

  // The mode every detection starts from.
  void resetMode() {
    modeFlags = kInitialMode;
    partialMinimum = kPartialMinimum;
  }
};

}  // namespace tolvy
