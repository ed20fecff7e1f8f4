// large_block.h - the allocator of the tables and buffers that grow with the log.
//
// A block of large_block_size bytes or more is mapped on its own and unmapped when it is freed,
// so memory given back is back with the system at once and a failed request fails cleanly. The C
// library's allocator may instead keep what it is given back, or, when a request fails while
// another thread frees memory, take room it never returns: a split scan that ran out would then
// leave the one pass less than it would have had. Smaller blocks come from operator new.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "platform/os.h"

namespace qorval {

inline constexpr std::size_t large_block_size = std::size_t{128} << 10;

template <typename T>
struct large_block_allocator {
  using value_type = T;

  large_block_allocator() = default;
  template <typename U>
  large_block_allocator(const large_block_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_block_size) return static_cast<T*>(::operator new(bytes));
    if (void* block = os::map_memory(bytes)) return static_cast<T*>(block);
    throw std::bad_alloc();
  }
  void deallocate(T* block, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_block_size)
      ::operator delete(block);
    else
      os::unmap_memory(block, bytes);
  }

  friend bool operator==(const large_block_allocator&, const large_block_allocator&) = default;
};

template <typename T>
using large_vector = std::vector<T, large_block_allocator<T>>;

}  // namespace qorval
