/*
 * Turns one or two 16-bit words into a number: the words are read as the value's type, then
 * scaled, then offset. The 16-bit types ignore the second word.
 */
#include "values/decode.h"

#include <cstring>

namespace values {

namespace {

// Words 1 and 2 give 65538 with the high word first, otherwise 131073. The 32-bit unsigned
// parameters keep the shift out of signed int.
std::uint32_t Raw32(const MappedValue& value, std::uint32_t first, std::uint32_t second) {
  return value.words == WordOrder::kHighFirst ? first << 16U | second : second << 16U | first;
}

double Raw(const MappedValue& value, std::uint16_t first, std::uint16_t second) {
  switch (value.type) {
    case ValueType::kU16:
      return first;
    case ValueType::kI16:
      // Reads 0xFFFF as -1.
      return static_cast<std::int16_t>(first);
    case ValueType::kU32:
      return Raw32(value, first, second);
    case ValueType::kI32:
      return static_cast<std::int32_t>(Raw32(value, first, second));
    case ValueType::kF32: {
      const std::uint32_t bits = Raw32(value, first, second);
      float number = 0.0F;
      static_assert(sizeof(number) == sizeof(bits), "f32 is a 32-bit IEEE 754 float");
      // Copies the bits; a cast would convert the integer's value instead.
      std::memcpy(&number, &bits, sizeof(number));
      return static_cast<double>(number);
    }
  }
  return 0.0;
}

}  // namespace

double DecodeWords(const MappedValue& value, std::uint16_t first, std::uint16_t second) {
  const double scaled = Raw(value, first, second) * value.scale;
  // -0 + 0 is +0: without an offset a float's -0 keeps its sign.
  return value.offset == 0.0 ? scaled : scaled + value.offset;
}

}  // namespace values
