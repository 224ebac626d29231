// The check of a list line: the field " line=HHHHHHHH" that --checksums
// puts in each list line so that damage to the line itself (its size, its
// name, its other fields) is found before anything is decoded.
//
// The field stands last among the fields, just before the TAB:
//   SIZE[ KEY=VALUE]... line=HHHHHHHH\tNAME
// HHHHHHHH is the low 32 bits of XXH3_64bits (seed 0) of the line as it is
// read back (CR LF excluded) without these 14 bytes, in 8 lower-case hex
// digits. A reader that takes the size with atol and the name after the
// first TAB sees the same size and name as without the field.
//
// The check is found by its key, or, when a flip has struck the key, the
// space or the '=', by its value: the 8 hex digits before the TAB that are
// the hash of the rest of the line. So no single damaged byte of the field
// makes a checked line read as one that never had a check.
#pragma once
#include <cstddef>
#include <string>

namespace tolvy {

// " line=" and 8 hex digits.
constexpr size_t kLineCheckFieldSize = 14;

// The field for a line whose text (size, fields, TAB, name; no CR LF) is
// `line`; it goes just before the line's first TAB.
std::string lineCheckField(const std::string& line);

// What a line read back (all of its bytes, NUL bytes included) says of its
// check: none; one that holds; or one that is there (found by key or by
// value) but does not hold, or stands where the writer never puts it.
enum class LineCheck { kAbsent, kSound, kDamaged };
LineCheck checkListLine(const std::string& line);

// True for a line that --checksums writes without any field because even
// the check alone would make it longer than kMaxListLine: "DIGITS\tNAME"
// whose length leaves no room for the field. A checked line cannot become
// one by a single damaged byte (it would have to lose its 14-byte field).
bool hasNoRoomForLineCheck(const std::string& line);

}  // namespace tolvy
