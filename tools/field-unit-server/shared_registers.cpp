/*
 * Keeps one register image behind one mutex. Reads, writes, whole-image copies and the count-up
 * each lock it just for their own copy or change. Addresses are checked before the lock is taken,
 * so a rejected call leaves the values as they were.
 */
#include "tools/field-unit-server/shared_registers.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace fieldunitserver {

std::set<int> CountedRegisters(int count) {
  // A set, so that a server of one or two registers counts each up once.
  std::set<int> counted;
  // With 182 registers this gives 0, 1 and 181; with one register only 0, since 1 is out of range;
  // with none nothing, since 0 is not below 0 and the last comes out as -1.
  for (const int address : {0, 1, count - 1}) {
    if (address >= 0 && address < count) counted.insert(address);
  }
  return counted;
}

SharedRegisters::SharedRegisters(int count, const std::vector<std::uint16_t>& initial)
    : image_(count) {
  std::uint16_t* values = image_.data();
  // A negative count must become 0 before the cast, or it would turn into a huge size_t. With
  // count 182, 200 initial values are cut to 182, while 10 leave registers 10..181 to the pattern.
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

void SharedRegisters::Set(const std::vector<RegisterWrite>& writes) {
  for (const RegisterWrite& write : writes) CheckAddress(write.address);
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const RegisterWrite& write : writes) image_.data()[write.address] = write.value;
}

std::uint16_t SharedRegisters::Get(int address) const {
  CheckAddress(address);
  const std::lock_guard<std::mutex> lock(mutex_);
  return image_.data()[address];
}

RegisterArray SharedRegisters::First() const {
  RegisterArray values{};
  const std::lock_guard<std::mutex> lock(mutex_);
  std::copy_n(image_.data(), std::min(kRegisterCount, count()), values.begin());
  return values;
}

void SharedRegisters::CopyTo(RegisterImage& image) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::copy_n(image_.data(), count(), image.data());
}

void SharedRegisters::Tick() {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const int address : CountedRegisters(count())) ++image_.data()[address];
}

}  // namespace fieldunitserver
