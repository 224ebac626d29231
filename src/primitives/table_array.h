// TableArray: the fixed-size, zero-filled array in which every model table
// lives.
//
// Six kinds are used; they differ in element width and in the alignment of
// the data pointer:
//   ByteArray         uint8_t     no alignment   n bytes
//   Array16<T>        16-bit      no alignment   2n bytes
//   Array32<T>        32-bit      no alignment   4n bytes
//   AlignedArray16    int16_t     16 bytes       2n + 16 bytes
//   AlignedByteArray  uint8_t     64 bytes       n + 64 bytes
//   BucketArray<T>    64-byte T   64 bytes       64 (n + 1) bytes
// For an aligned kind with alignment A the data pointer is
// block - (block mod A) + A: 1 to A bytes past the block start, never the
// start itself; the A extra bytes requested make room for it.
//
// A failed allocation throws OutOfMemory, which ends the run with
// "Out of memory" (exit status 1). Huge tables cost nothing until they are
// touched: the kernel hands out zero pages on first use.
//
// Blocks of 2 MiB and more are anonymous mappings of their own, started on
// a 2 MiB boundary and rounded up to whole 2 MiB pages, all of it offered to
// the kernel for transparent huge pages: the model tables are read at
// random, and with 4 KiB pages nearly every access of a large table would
// also miss the TLB. The rounding costs at most 2 MiB of address space per
// table. A touched huge page is 2 MiB of memory, so a table used only here
// and there stays more resident than with 4 KiB pages (a run's peak grows
// by about a tenth). The hint never changes the contents. Smaller blocks come from calloc. Where anonymous mappings
// are not available every block comes from calloc.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/assert.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tolvy {

// A std::bad_alloc, so that the run reports it as it reports any other
// allocation that failed.
struct OutOfMemory : std::bad_alloc {
  const char* what() const noexcept override { return "Out of memory"; }
};

template <typename T, size_t Align>
class TableArray {
 public:
  TableArray() = default;
  // hugePages: a block of 2 MiB or more is offered for transparent huge
  // pages (below); false keeps it on ordinary pages, which a table that
  // only a small input touches here and there costs far less of.
  explicit TableArray(int64_t n, bool hugePages = true) : hugePages_(hugePages) { create(n); }
  ~TableArray() { release(); }
  TableArray(const TableArray&) = delete;
  TableArray& operator=(const TableArray&) = delete;
  TableArray(TableArray&& o) noexcept { steal(o); }
  TableArray& operator=(TableArray&& o) noexcept {
    if (this != &o) {
      release();
      steal(o);
    }
    return *this;
  }

  // Keeps the block when it is large enough; otherwise a new zero-filled
  // block takes the first min(n, old size) elements of the old one. When
  // the new block cannot be had, throws OutOfMemory and leaves the array as
  // it was (size, capacity, block and contents).
  void resize(int64_t n) {
    if (n <= capacity_) {
      size_ = n;
      return;
    }
    TableArray bigger(n, hugePages_);
    if (data_) std::memcpy(bigger.data_, data_, static_cast<size_t>(size_ < n ? size_ : n) * sizeof(T));
    *this = std::move(bigger);
  }

  T& operator[](int64_t i) {
    TOLVY_ASSERT(i >= 0 && i < size_);
    return data_[i];
  }
  const T& operator[](int64_t i) const {
    TOLVY_ASSERT(i >= 0 && i < size_);
    return data_[i];
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  int64_t size() const { return size_; }
  int64_t capacity() const { return capacity_; }
  const void* block() const { return block_; }
  // Length of the anonymous mapping holding the block, a whole number of
  // 2 MiB pages; 0 when the block came from calloc.
  size_t mappedBytes() const { return mapped_; }
  // Bytes asked of the allocator for n elements of this kind.
  static size_t bytesRequested(int64_t n) { return static_cast<size_t>(n) * sizeof(T) + Align; }

 private:
  // Only a constructor calls this: on a throw no array exists.
  void create(int64_t n) {
    if (n > 0) {
      // A count whose byte size does not fit a size_t cannot be allocated
      // (and must not wrap round to a small request).
      if (static_cast<uint64_t>(n) > (SIZE_MAX - Align) / sizeof(T)) throw OutOfMemory();
      const size_t bytes = bytesRequested(n);
      if (kMapsBigTables && bytes >= kHugePage) {
        block_ = mapHugePages(bytes, mapped_, hugePages_);
      } else {
        block_ = std::calloc(bytes, 1);
        if (!block_) throw OutOfMemory();
      }
      if (Align == 0) {
        data_ = static_cast<T*>(block_);
      } else {
        uintptr_t b = reinterpret_cast<uintptr_t>(block_);
        data_ = reinterpret_cast<T*>(b - (b % Align) + Align);
      }
    }
    size_ = capacity_ = n;
  }

  static constexpr size_t kHugePage = size_t(2) << 20;

 public:
  // Under the address sanitizer every table comes from calloc: the
  // sanitizer watches the heap, not mappings of our own, so it then sees
  // every table access (and its allocation limits apply to the tables).
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kMapsBigTables = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr bool kMapsBigTables = false;
#else
  static constexpr bool kMapsBigTables = true;
#endif
#else
  static constexpr bool kMapsBigTables = true;
#endif

 private:

  // Returns a zero-filled block of at least `bytes` bytes starting on a
  // 2 MiB boundary and sets `mapped` to its length (a whole number of 2 MiB
  // pages), or 0 when the block came from calloc instead.
  static void* mapHugePages(size_t bytes, size_t& mapped, bool hugePages) {
#if defined(__linux__) && defined(MAP_ANONYMOUS)
    if (bytes > SIZE_MAX - 2 * kHugePage) throw OutOfMemory();
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    // Map one huge page more than needed, then give back the parts before
    // the first boundary and after the block.
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw OutOfMemory();
    const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (r + kHugePage - 1) & ~(kHugePage - 1);
    const size_t head = start - r;
    const size_t tail = kHugePage - head;
    if (head > 0) munmap(raw, head);
    if (tail > 0) munmap(reinterpret_cast<void*>(start + length), tail);
    void* block = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    // Without huge pages also where the system would use them unasked.
    madvise(block, length, hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    (void)hugePages;
#endif
    mapped = length;
    return block;
#else
    (void)hugePages;
    mapped = 0;
    void* block = std::calloc(bytes, 1);
    if (!block) throw OutOfMemory();
    return block;
#endif
  }

  void release() {
#if defined(__linux__) && defined(MAP_ANONYMOUS)
    if (mapped_ > 0) {
      munmap(block_, mapped_);
    } else {
      std::free(block_);
    }
#else
    std::free(block_);
#endif
    block_ = nullptr;
    data_ = nullptr;
    mapped_ = 0;
  }
  void steal(TableArray& o) {
    hugePages_ = o.hugePages_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    block_ = o.block_;
    data_ = o.data_;
    mapped_ = o.mapped_;
    o.size_ = o.capacity_ = 0;
    o.block_ = nullptr;
    o.data_ = nullptr;
    o.mapped_ = 0;
  }

  int64_t size_ = 0;
  int64_t capacity_ = 0;
  void* block_ = nullptr;
  T* data_ = nullptr;
  size_t mapped_ = 0;  // length of the mapping holding block_; 0: calloc
  bool hugePages_ = true;
};

using ByteArray = TableArray<uint8_t, 0>;
template <typename T>
using Array16 = TableArray<T, 0>;
template <typename T>
using Array32 = TableArray<T, 0>;
using AlignedArray16 = TableArray<int16_t, 16>;
using AlignedByteArray = TableArray<uint8_t, 64>;
template <typename Bucket>
using BucketArray = TableArray<Bucket, 64>;

}  // namespace tolvy
