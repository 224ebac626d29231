// TableArray: the fixed-size, zero-filled array in which every model table
// lives.
//
// Six kinds are used; they differ in element width and in the alignment of
// the data pointer:
//   ByteArray         U8          no alignment   n bytes
//   Array16<T>        16-bit      no alignment   2n bytes
//   Array32<T>        32-bit      no alignment   4n bytes
//   AlignedArray16    I16         16 bytes       2n + 16 bytes
//   AlignedByteArray  U8          64 bytes       n + 64 bytes
//   BucketArray<T>    64-byte T   64 bytes       64 (n + 1) bytes
// For an aligned kind with alignment A the data pointer is
// block - (block mod A) + A: 1 to A bytes past the block start, never the
// start itself; the A extra bytes requested make room for it.
//
// A failed allocation throws OutOfMemory, which ends the run with
// "Out of memory" (exit status 1). Blocks come from calloc, so huge tables
// cost nothing until they are touched. Blocks of 4 MiB and more are offered
// to the kernel for transparent huge pages: the model tables are read at
// random, and with 4 KiB pages nearly every access of a large table would
// also miss the TLB. The hint never changes the contents.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/assert.h"
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tolvy {

struct OutOfMemory : std::runtime_error {
  OutOfMemory() : std::runtime_error("Out of memory") {}
};

template <typename T, size_t Align>
class TableArray {
 public:
  TableArray() = default;
  explicit TableArray(int64_t n) { create(n); }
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
    TableArray bigger(n);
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
  // Bytes asked of the allocator for n elements of this kind.
  static size_t bytesRequested(int64_t n) { return static_cast<size_t>(n) * sizeof(T) + Align; }

 private:
  // Only a constructor calls this: on a throw no array exists.
  void create(int64_t n) {
    if (n > 0) {
      // A count whose byte size does not fit a size_t cannot be allocated
      // (and must not wrap round to a small request).
      if (static_cast<uint64_t>(n) > (SIZE_MAX - Align) / sizeof(T)) throw OutOfMemory();
      block_ = std::calloc(bytesRequested(n), 1);
      if (!block_) throw OutOfMemory();
      adviseHugePages(block_, bytesRequested(n));
      if (Align == 0) {
        data_ = static_cast<T*>(block_);
      } else {
        uintptr_t b = reinterpret_cast<uintptr_t>(block_);
        data_ = reinterpret_cast<T*>(b - (b % Align) + Align);
      }
    }
    size_ = capacity_ = n;
  }
  static void adviseHugePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < 2 * kHuge) return;
    // Only whole 2 MiB pages inside the block can become huge pages.
    const uintptr_t b = reinterpret_cast<uintptr_t>(block);
    const uintptr_t start = (b + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (b + bytes) & ~(kHuge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
  }
  void release() {
    std::free(block_);
    block_ = nullptr;
    data_ = nullptr;
  }
  void steal(TableArray& o) {
    size_ = o.size_;
    capacity_ = o.capacity_;
    block_ = o.block_;
    data_ = o.data_;
    o.size_ = o.capacity_ = 0;
    o.block_ = nullptr;
    o.data_ = nullptr;
  }

  int64_t size_ = 0;
  int64_t capacity_ = 0;
  void* block_ = nullptr;
  T* data_ = nullptr;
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
