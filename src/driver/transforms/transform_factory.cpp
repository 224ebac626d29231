/*
 * Decides a file's transform type from its content, and in one path its extension, and builds the
 * transform for a given type. Cheap byte tests come first and text detection last. Text detection
 * goes through the caller's WrtEngine, whose mode is reset before each run, so the engine
 * describes only the latest file examined that way.
 */
#include "driver/transforms/transform_factory.h"

#include <cstdio>

#include "driver/file_handle.h"
#include "driver/transforms/call_address_transform.h"
#include "driver/transforms/identity_transform.h"
#include "driver/transforms/word_replacement_transform.h"
#include "driver/transforms/x86_code.h"
#include "wrt/ascii_case.h"
#include "wrt/wrt_engine.h"

namespace tolvy {

bool hasExcludedExtension(const std::string& name) {
  static const char* const kExcluded[] = {".dbf", ".mdb", ".tar", ".c",   ".cpp", ".h",
                                          ".hpp", ".ps",  ".hlp", ".ini", ".inf"};
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot);
  for (const char* e : kExcluded)
    if (equalsIgnoreCase(extension, e)) return true;
  return false;
}

int detectType(WrtEngine& engine, const std::string& name) {
  FileHandle f(std::fopen(name.c_str(), "rb"));
  if (!f) return kIdentityType;
  int first = getc_unlocked(f.get());
  int second = getc_unlocked(f.get());
  // In an empty or one-byte file getc gives EOF, which equals neither letter. Returning here or on
  // the next line leaves the engine's earlier detection results in place.
  if (first == 'M' && second == 'Z') return kCallAddressType;
  if (hasExcludedExtension(name)) return kIdentityType;
  std::rewind(f.get());
  engine.resetMode();
  int result = engine.detectText(f.get());
  if (result > 0 && (engine.detection().modeFlags & kTextMode)) return kTextType;
  return kIdentityType;
}

bool detectTextOf(WrtEngine& engine, const std::string& name) {
  FileHandle f(std::fopen(name.c_str(), "rb"));
  if (!f) return false;
  engine.resetMode();
  const int result = engine.detectText(f.get());
  return result > 0 && (engine.detection().modeFlags & kTextMode);
}

int detectCandidateType(WrtEngine& engine, const std::string& name) {
  {
    // The inner block closes this handle before detectTextOf opens the file again.
    FileHandle f(std::fopen(name.c_str(), "rb"));
    if (!f) return kIdentityType;
    unsigned char head[20];
    const size_t n = std::fread(head, 1, sizeof head, f.get());
    // A short file fills only n bytes of head, so n is checked before the first two are read.
    if ((n >= 2 && head[0] == 'M' && head[1] == 'Z') || isX86Elf(head, n)) return kCallAddressType;
    // Back to offset 0, so that the call count includes the header bytes already read.
    std::rewind(f.get());
    if (looksLikeX86Code(countNearCalls(f.get()))) return kCallAddressType;
  }
  return detectTextOf(engine, name) ? kTextType : kIdentityType;
}

std::unique_ptr<Transform> makeTransform(int type, ByteSource* source, WrtEngine& engine) {
  if (type == kCallAddressType) return std::make_unique<CallAddressTransform>(source);
  if (type == kTextTypeOld || type == kTextType)
    return std::make_unique<WordReplacementTransform>(source, engine);
  // Type 1, for example, also ends here without an error, so a caller that treats unknown types as
  // damage must test isKnownType itself.
  return std::make_unique<IdentityTransform>(source);
}

}  // namespace tolvy
