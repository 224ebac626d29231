// TOLVY_ASSERT(condition): checks an invariant that the code relies on but
// does not test on its own (index ranges, counts, value ranges), in builds
// with TOLVY_ASSERTIONS defined (CMake option TOLVY_ASSERTIONS, on by
// default in Debug builds). A failure prints "file:line: assertion failed:
// condition" to stderr and aborts. Otherwise the macro is ((void)0): the
// condition is not evaluated, so it must have no effect the program needs,
// and an assertion never changes a result.
#pragma once

#if defined(TOLVY_ASSERTIONS)
#include <cstdio>
#include <cstdlib>

namespace tolvy {
[[noreturn]] inline void assertionFailed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}
}  // namespace tolvy

#define TOLVY_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::tolvy::assertionFailed(__FILE__, __LINE__, #condition))
#else
#define TOLVY_ASSERT(condition) ((void)0)
#endif
