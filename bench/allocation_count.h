#pragma once

// Counts operator new calls on each thread, by replacing the global pair.
// Included by one file of a benchmark program: the replacement is the
// program's.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench {

// The calls made on this thread so far; other threads (a simulator's) keep
// their own.
inline thread_local std::size_t t_allocations = 0;

}  // namespace bench

void* operator new(std::size_t size) {
  ++bench::t_allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// g++ takes the replaced pair for a mismatch: they are the pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }
#pragma GCC diagnostic pop
