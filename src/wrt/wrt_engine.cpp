// The WrtEngine and its run reset.
#include "wrt/wrt_engine.h"

#include "wrt/wrt_encoder.h"

namespace tolvy {

// Shares one dictionary, directory and corruption flag between the decoder, which holds pointers
// to them, and a temporary encoder made per call.
WrtEngine::WrtEngine() : decoder_(&dictionary_, &place_, &corruptionSeen_) {}

void WrtEngine::startRun() {
  dictionary_ = WrtDictionary();
  detection_ = TextDetection();
  result_ = DetectionResult();
  corruptionSeen_ = false;
  decoder_ = WrtDecoder(&dictionary_, &place_, &corruptionSeen_);
}

void WrtEngine::encodeText(FILE* input, FILE* output, int size) {
  // The encoder edits result_ in place, for example clearing kUtf8Latin1 when it has to restart.
  WrtEncoder(result_, detection_, dictionary_, place_, corruptionSeen_, maxStreamLength_)
      .encode(input, output, size);
}

}  // namespace tolvy
