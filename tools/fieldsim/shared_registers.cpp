/*
 * Keeps one register image behind a mutex. The constructor fills it before another thread can see
 * it and so takes no lock; later reads, copies and count-ups each hold the lock for the whole
 * operation, so CopyTo never mixes values from before and after a Tick.
 */
#include "tools/fieldsim/shared_registers.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace fieldsim {

SharedRegisters::SharedRegisters(int count, const std::vector<std::uint16_t>& initial)
    : image_(count) {
  std::uint16_t* values = image_.data();
  // Surplus initial values are ignored. Two values for 182 registers fill 0 and 1, and the pattern
  // fills 2..181.
  const auto given =
      static_cast<int>(std::min(initial.size(), static_cast<std::size_t>(std::max(count, 0))));
  std::copy_n(initial.begin(), given, values);
  for (int n = given; n < count; ++n) values[n] = PatternRegister(n);
}

void SharedRegisters::CheckAddress(int address) const {
  if (address < 0 || address >= count()) {
    throw std::out_of_range("fieldsim: register " + std::to_string(address) + " is outside 0.." +
                            std::to_string(count() - 1));
  }
}

void SharedRegisters::Set(int address, std::uint16_t value) {
  CheckAddress(address);
  const std::lock_guard<std::mutex> lock(mutex_);
  image_.data()[address] = value;
}

std::uint16_t SharedRegisters::Get(int address) const {
  CheckAddress(address);
  const std::lock_guard<std::mutex> lock(mutex_);
  return image_.data()[address];
}

RegisterArray SharedRegisters::First() const {
  RegisterArray values{};
  const std::lock_guard<std::mutex> lock(mutex_);
  // A server of 10 registers copies 10 and leaves the other 172 at zero.
  std::copy_n(image_.data(), std::min(kRegisterCount, count()), values.begin());
  return values;
}

void SharedRegisters::CopyTo(RegisterImage& image) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::copy_n(image_.data(), count(), image.data());
}

void SharedRegisters::Tick() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A set, so that a server of one or two registers counts each up once.
  for (const int address : std::set<int>{0, 1, count() - 1}) {
    // With a single register the set is {0, 1}, so address 1 must be skipped.
    if (address < count()) ++image_.data()[address];
  }
}

}  // namespace fieldsim
