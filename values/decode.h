#pragma once

#include <cstdint>

#include "values/register_map.h"

namespace values {

// raw * scale + offset, the raw value taken from the value's registers by
// its type and word order: `first` is the value's register, `second` the
// one after it (read only by the 32-bit types).
double DecodeWords(const MappedValue& value, std::uint16_t first, std::uint16_t second);

// The value from a record's registers: `registers(n)` gives holding
// register n. Only the registers the value takes are read, so a 16-bit value
// at the last register never asks for the one past it.
template <typename Registers>
double Decode(const MappedValue& value, const Registers& registers) {
  const std::uint16_t first = registers(value.first_register);
  const std::uint16_t second =
      RegisterWidth(value.type) == 2 ? registers(value.first_register + 1) : std::uint16_t{0};
  return DecodeWords(value, first, second);
}

}  // namespace values
