// makeTransform: picks the transform of a file from its first bytes, its
// name and the text detection, and creates it.
#pragma once
#include <string>

#include "driver/transform.h"
#include "wrt/ascii_case.h"  // equalsIgnoreCase

namespace tolvy {

// With a name: detects the file's type (0, 2 or 4) and sets transformType;
// a file that cannot be opened gets 0. Without a name (null): uses
// transformType as it stands (the decoded type byte).
// With a coder: returns a new Transform for transformType (the caller owns
// it). Without a coder: creates nothing and returns null.
Transform* makeTransform(const char* name, ArithmeticCoder* coder);

// True when the name's extension (the tail from its last '.', wherever it
// stands) is one for which the text detection is not run.
bool hasExcludedExtension(const std::string& name);

}  // namespace tolvy
