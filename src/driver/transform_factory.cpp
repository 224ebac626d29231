/*
 * Picks a transform type from a file's first two bytes, its extension and text detection, then
 * builds the matching object. The choice passes through the global transformType, which a call
 * with a name overwrites and a call without one reads, so detecting another file in between
 * changes what gets built.
 */
#include "driver/transform_factory.h"

#include <cstdio>

#include "driver/identity_transform.h"

#include "driver/call_address_transform.h"
#include "driver/word_replacement_transform.h"
#include "wrt/wrt_engine.h"

namespace tolvy {

int transformType = 0;

bool hasExcludedExtension(const std::string& name) {
  static const char* const kExcluded[] = {".dbf", ".mdb", ".tar", ".c",   ".cpp", ".h",
                                          ".hpp", ".ps",  ".hlp", ".ini", ".inf"};
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  // "a.tar.gz" yields ".gz", so it is not excluded.
  std::string extension = name.substr(dot);
  for (const char* e : kExcluded)
    if (equalsIgnoreCase(extension, e)) return true;
  return false;
}

static void detectType(const char* name) {
  // Reset first, so an unopenable file does not keep the previous file's type.
  transformType = 0;
  FILE* f = std::fopen(name, "rb");
  if (!f) return;
  int first = getc_unlocked(f);
  int second = getc_unlocked(f);
  if (first == 'M' && second == 'Z') {
    transformType = 2;
  } else if (!hasExcludedExtension(name)) {
    std::rewind(f);
    wrtEngine.resetMode();
    int result = wrtEngine.detectText(f);
    if (result > 0 && (wrtEngine.detection().modeFlags & kTextMode)) transformType = 4;
  }
  std::fclose(f);
}

Transform* makeTransform(const char* name, ArithmeticCoder* coder) {
  if (name) detectType(name);
  if (!coder) return nullptr;
  if (transformType == 2) return new CallAddressTransform(coder);
  if (transformType == 3 || transformType == 4) return new WordReplacementTransform(coder);
  return new IdentityTransform(coder);
}

}  // namespace tolvy
