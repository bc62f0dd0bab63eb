// The simulator's own holding registers: what every connection without a
// record of its own reads, what their writes change (later connections see
// the change) and what the server's SetRegister and the once-a-second
// count-up set. Thread-safe; the lock is held only to copy or change values,
// never while a socket is written.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "tools/field-unit-server/register_image.h"
#include "tools/field-unit-server/register_pattern.h"

namespace fieldunitserver {

struct RegisterWrite {
  int address = 0;
  std::uint16_t value = 0;
};

// The registers that count up once a second among `count`: 0, 1 and the last.
std::set<int> CountedRegisters(int count);

class SharedRegisters {
 public:
  // Registers 0..count-1: `initial` for the first initial.size() of them
  // (at most count), PatternRegister(n) for the others.
  SharedRegisters(int count, const std::vector<std::uint16_t>& initial);

  int count() const { return image_.count(); }
  // Throw std::out_of_range unless 0 <= address < count().
  void Set(int address, std::uint16_t value);
  std::uint16_t Get(int address) const;
  // All at once, so that no reader sees half of a 32-bit value; checked
  // first, so a bad address changes nothing.
  void Set(const std::vector<RegisterWrite>& writes);
  RegisterArray First() const;  // registers 0..181, zero past count()

  // Copies every register into `image`, which has count() of them.
  void CopyTo(RegisterImage& image) const;
  // Calls `change` with the registers, locked, and returns what it returns.
  template <typename Change>
  auto Locked(Change change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return change(image_);
  }
  // The CountedRegisters count up by one, wrapping at 0xFFFF.
  void Tick();

 private:
  void CheckAddress(int address) const;

  mutable std::mutex mutex_;  // guards image_'s values
  RegisterImage image_;
};

}  // namespace fieldunitserver
