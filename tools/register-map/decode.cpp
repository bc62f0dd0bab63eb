#include "tools/register-map/decode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/desk/number_text.h"

namespace registermap {

namespace {

std::uint32_t Raw32(const MappedValue& value, const RecordView& record) {
  const std::uint32_t first = record.Register(value.first_register);
  const std::uint32_t second = record.Register(value.first_register + 1);
  return value.words == WordOrder::kHighFirst ? first << 16U | second : second << 16U | first;
}

double Raw(const MappedValue& value, const RecordView& record) {
  switch (value.type) {
    case ValueType::kU16:
      return record.Register(value.first_register);
    case ValueType::kI16:
      return static_cast<std::int16_t>(record.Register(value.first_register));
    case ValueType::kU32:
      return Raw32(value, record);
    case ValueType::kI32:
      return static_cast<std::int32_t>(Raw32(value, record));
    case ValueType::kF32: {
      const std::uint32_t bits = Raw32(value, record);
      float number = 0.0F;
      static_assert(sizeof(number) == sizeof(bits), "f32 is a 32-bit IEEE 754 float");
      std::memcpy(&number, &bits, sizeof(number));
      return static_cast<double>(number);
    }
  }
  return 0.0;
}

}  // namespace

double Decode(const MappedValue& value, const RecordView& record) {
  const double scaled = Raw(value, record) * value.scale;
  // -0 + 0 is +0: without an offset a float's -0 keeps its sign.
  return value.offset == 0.0 ? scaled : scaled + value.offset;
}

std::optional<std::string> ValueText(const MappedValue& value, const RecordView& record) {
  const double number = Decode(value, record);
  if (value.type == ValueType::kF32 || !std::isfinite(number)) return desk::FloatText(number);
  // Integers times a decimal scale plus a decimal offset have no more
  // decimals than those two: printing that many is exact. Large scales make
  // long texts, so the text is sized first.
  const int size = std::snprintf(nullptr, 0, "%.*f", value.decimals, number);
  std::string fixed(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(fixed.data(), fixed.size(), "%.*f", value.decimals, number);
  fixed.resize(static_cast<std::size_t>(size));
  // An integer zero times a negative scale is zero: "-0.00" reads oddly.
  if (fixed.front() == '-' && fixed.find_first_not_of("-0.") == std::string::npos)
    fixed.erase(0, 1);
  return fixed;
}

std::string ValueJson(const MappedValue& value, const RecordView& record) {
  return desk::JsonValue(ValueText(value, record));
}

}  // namespace registermap
