// Signs of x86 code in a file that does not start with "MZ", for
// --adaptive's choice of the x86 transform: an ELF header for x86 or
// x86-64, or near calls and jumps as dense as compiled code has them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tolvy {

// ELF e_machine values of the code the x86 transform is made for.
constexpr int kElfMachineX86 = 3;
constexpr int kElfMachineX86_64 = 62;

// True when head (a file's first n bytes) starts an ELF header of
// little-endian x86 or x86-64 code: executables, shared libraries, objects.
bool isX86Elf(const unsigned char* head, size_t n);

// The near calls and jumps the x86 transform converts: E8 or E9 followed
// by a 32-bit operand whose top byte is 00 or FF. Counted only where the
// operand's low byte is not 0, so that UTF-16 text (E8 00 for U+00E8)
// does not count.
struct CallDensity {
  int64_t calls = 0;
  int64_t bytes = 0;
};
CallDensity countNearCalls(FILE* file);

// Compiled x86 code holds one such call in 50 to 100 bytes; other data
// about one in 16,384 (random) to one in 2,000 (compressed streams, tables,
// other processors' code). So 1 in 512, with at least 64 of them, tells
// code without a header.
bool looksLikeX86Code(const CallDensity& density);

}  // namespace tolvy
