// The transform of a file: which type its first bytes, its name and the
// text detection give it (detectType), and the Transform object for a type
// (makeTransform).
#pragma once
#include <memory>
#include <string>

#include "driver/transforms/transform.h"

namespace tolvy {

class WrtEngine;

// Transform types, as the byte before each file's data gives them.
constexpr int kIdentityType = 0;
constexpr int kCallAddressType = 2;
constexpr int kTextTypeOld = 3;  // read only: decoded like kTextType
constexpr int kTextType = 4;

// True for the type bytes an archive may hold. No writer has written any
// other, so any other type byte read from an archive is damage.
constexpr bool isKnownType(int type) {
  return type == kIdentityType || type == kCallAddressType || type == kTextTypeOld || type == kTextType;
}

// The name a type goes by in the per-file lines: "x86", "text", or
// "untransformed".
constexpr const char* transformName(int type) {
  return type == kCallAddressType ? "x86" : type == kTextType || type == kTextTypeOld ? "text" : "untransformed";
}

// Detects the type of the named file: 2 for a file that starts with "MZ",
// 4 for one the text detection accepts (unless its extension excludes it),
// 0 otherwise and for a file that cannot be opened. Leaves the detection's
// results in the text engine (the stream's), where the list order reads them.
int detectType(WrtEngine& engine, const std::string& name);

// Runs the text detection on the named file whatever its name, leaving its
// results in the text engine for the encoder; true when it takes the file
// for text (false also for a file that cannot be opened).
bool detectTextOf(WrtEngine& engine, const std::string& name);

// The transform --adaptive tries first for the named file, whatever its
// extension: 2 for "MZ", x86 ELF files and files as dense in near calls as
// x86 code (x86_code.h), else 4 for a file the text detection accepts, 0
// otherwise. compressFile then keeps it only where it pays and
// decodes back.
int detectCandidateType(WrtEngine& engine, const std::string& name);

// The Transform for a type (the decoded type byte when extracting); every
// value without a transform of its own gives the identity transform. The
// text transform drives engine, the stream's text engine.
std::unique_ptr<Transform> makeTransform(int type, ByteSource* source, WrtEngine& engine);

// True when the name's extension (the tail from its last '.', wherever it
// stands) is one for which the text detection is not run.
bool hasExcludedExtension(const std::string& name);

}  // namespace tolvy
