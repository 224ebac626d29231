// Fuzz target: a dictionary file as the text transform loads it. The
// input is written as a dictionary beside a scratch "program", the
// directory is scanned for detection words, and the file is loaded with
// the code tables built from it, as a stream that names it would have it
// loaded. Whatever the bytes, nothing may read or write out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wrt/wrt_engine.h"
#include "wrt/wrt_mode.h"

namespace {

const std::string& scratch() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/tolvy-dictionary-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return std::string(pattern) + "/";
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = scratch();
  const std::string name = "temp_QEMT_dictz.dic";
  FILE* f = std::fopen((dir + name).c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  tolvy::WrtEngine engine;  // a fresh one: nothing of the last input stays
  engine.setDictionaryDirectory(dir);
  engine.scanDictionaries(engine.dictionaryPrefix());
  const std::string path = engine.dictionaryPrefix() + name;
  engine.dictionary().load(engine.dictionaryPlace(), path.c_str(), nullptr, tolvy::kInitialMode, nullptr);
  return 0;
}
