#include "tools/register-map/value_encoding.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

#include <boost/endian/conversion.hpp>

#include "tools/desk/failure.h"
#include "tools/register-map/record_layout.h"
#include "tools/register-map/record_view.h"
#include "tools/register-map/value_text.h"

namespace registermap {

namespace {

// A text the value cannot take: an input the user gave.
[[noreturn]] void Refuse(const std::string& why) { throw desk::Failure(desk::kExitUsage, why); }

using values::MappedValue;
using values::ValueType;

void StoreRegister(unsigned char* record, int n, std::uint16_t raw) {
  boost::endian::store_little_u16(record + registermap::RecordLayout::RegisterOffset(n), raw);
}

void Store32(const MappedValue& value, unsigned char* record, std::uint32_t raw) {
  const auto high = static_cast<std::uint16_t>(raw >> 16U);
  const auto low = static_cast<std::uint16_t>(raw & 0xFFFFU);
  const bool high_first = value.words == values::WordOrder::kHighFirst;
  StoreRegister(record, value.first_register, high_first ? high : low);
  StoreRegister(record, value.first_register + 1, high_first ? low : high);
}

bool ParseNumber(const std::string& text, double& number) {
  const char* end = text.data() + text.size();
  const char* begin = text.data();
  if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
  const auto [stop, ec] = std::from_chars(begin, end, number);
  return ec == std::errc() && stop == end && begin != end;
}

struct Range {
  double low;
  double high;
};

Range RangeOf(ValueType type) {
  switch (type) {
    case ValueType::kU16:
      return {0.0, 65535.0};
    case ValueType::kI16:
      return {-32768.0, 32767.0};
    case ValueType::kU32:
      return {0.0, 4294967295.0};
    case ValueType::kI32:
      return {-2147483648.0, 2147483647.0};
    case ValueType::kF32:
      break;
  }
  return {0.0, 0.0};
}

void StoreInteger(const MappedValue& value, double raw, unsigned char* record) {
  switch (value.type) {
    case ValueType::kU16:
    case ValueType::kI16:
      StoreRegister(record, value.first_register,
                    static_cast<std::uint16_t>(static_cast<std::int32_t>(raw)));
      return;
    case ValueType::kU32:
    case ValueType::kI32:
      Store32(value, record, static_cast<std::uint32_t>(static_cast<std::int64_t>(raw)));
      return;
    case ValueType::kF32:
      return;
  }
}

std::uint32_t FloatBits(float number) {
  std::uint32_t bits = 0;
  static_assert(sizeof(number) == sizeof(bits), "f32 is a 32-bit IEEE 754 float");
  std::memcpy(&bits, &number, sizeof(bits));
  return bits;
}

// The float whose decoded text is `text`: (value - offset) / scale rounds,
// so its neighbours are tried too; the nearest when none gives the text.
void StoreFloat(const MappedValue& value, const std::string& text, double number,
                unsigned char* record, std::size_t size) {
  if (text.empty()) {
    Store32(value, record, FloatBits(std::numeric_limits<float>::quiet_NaN()));
    return;
  }
  // Without an offset a -0 keeps its sign, as in the decoding.
  const double raw =
      value.offset == 0.0 ? number / value.scale : (number - value.offset) / value.scale;
  // Export writes the largest float as 3.4028235e+38, a shade above it, and
  // a scaled one narrowed to a float may lie further above: the largest
  // float is tried, and only a value that rounds past it and is not its
  // text is beyond the range.
  constexpr float kLargest = std::numeric_limits<float>::max();
  const bool past_largest = std::isfinite(raw) && std::fabs(raw) > static_cast<double>(kLargest);
  const float nearest = past_largest ? (raw > 0 ? kLargest : -kLargest) : static_cast<float>(raw);
  const auto view = registermap::RecordView::Of(record, size);
  float up = nearest;
  float down = nearest;
  for (int step = 0; step < 3; ++step) {
    for (const float tried : {up, down}) {
      Store32(value, record, FloatBits(tried));
      if (registermap::ValueText(value, *view).value_or("") == text) return;
    }
    up = std::nextafter(up, std::numeric_limits<float>::infinity());
    down = std::nextafter(down, -std::numeric_limits<float>::infinity());
  }
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  if (past_largest && std::fabs(raw) >= kRoundsToInfinity) {
    Refuse("'" + text + "' lies beyond the range of f32");
  }
  Store32(value, record, FloatBits(nearest));
}

}  // namespace

void EncodeValue(const MappedValue& value, const std::string& text, unsigned char* record,
                 std::size_t size) {
  double number = 0.0;
  if (!text.empty() && !ParseNumber(text, number)) Refuse("'" + text + "' is no number");
  if (value.type == ValueType::kF32) {
    StoreFloat(value, text, number, record, size);
    return;
  }
  const char* type = values::TypeName(value.type);
  if (text.empty() || !std::isfinite(number)) {
    Refuse("'" + text + "' is no value of " + std::string(type));
  }
  const double exact = (number - value.offset) / value.scale;
  const double raw = std::nearbyint(exact);
  const Range range = RangeOf(value.type);
  // -0.1 in a u16 rounds to -0, which compares equal to 0: a value below
  // the type's least is refused before rounding hides it.
  const bool below_unsigned = range.low == 0.0 && exact < 0.0;
  if (below_unsigned || !(raw >= range.low && raw <= range.high)) {
    Refuse("'" + text + "' does not fit " + std::string(type) + " with the map's scale and offset");
  }
  StoreInteger(value, raw, record);
}

SharedRegister FirstSharedRegister(const values::RegisterMap& map) {
  std::map<int, const MappedValue*> owners;
  for (const MappedValue& value : map.values) {
    for (int k = 0; k < values::RegisterWidth(value.type); ++k) {
      const int n = value.first_register + k;
      const auto [at, fresh] = owners.emplace(n, &value);
      if (!fresh) return {at->second, &value, n};
    }
  }
  return {};
}

}  // namespace registermap
