// Fuzz target: arbitrary bytes through the text detection and encoder,
// then decoded back as the driver's verification decodes them. The
// encoding of a file that the encoder accepts must decode to the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "driver/transforms/transform_factory.h"
#include "driver/transforms/word_replacement_transform.h"
#include "wrt/wrt_engine.h"

// One engine for every input, as one archive's stream codes file after
// file with one.
tolvy::WrtEngine& engine() {
  static tolvy::WrtEngine e;
  return e;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char name[] = "/tmp/tolvy-fuzz-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  FILE* input = fdopen(fd, "w+b");
  if (size) std::fwrite(data, 1, size, input);
  std::fflush(input);
  tolvy::detectType(engine(), name);  // leaves the detection's results for the encoder
  {
    tolvy::WordReplacementTransform t(nullptr, engine());
    FILE* encoded = std::tmpfile();
    t.encodedFile = encoded;
    t.listedSize = int(size);
    std::rewind(input);
    t.encode(input, int(size));
    const long n = std::ftell(encoded);
    std::rewind(encoded);
    std::rewind(input);
    bool same = true;
    for (size_t i = 0; i < size; ++i) same = t.decode() == getc_unlocked(input) && same;
    // What the verification accepts is what the archive stores.
    if (same && t.bytesRead == n && t.failure()) std::abort();
    std::fclose(encoded);
  }
  std::fclose(input);
  std::remove(name);
  return 0;
}
