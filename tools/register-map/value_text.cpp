#include "tools/register-map/value_text.h"

#include <cmath>
#include <cstdio>

#include "tools/desk/number_text.h"
#include "values/decode.h"

namespace registermap {

double DecodeRecord(const values::MappedValue& value, const RecordView& record) {
  return values::Decode(value, [&record](int n) { return record.Register(n); });
}

std::optional<std::string> ValueText(const values::MappedValue& value, const RecordView& record) {
  const double number = DecodeRecord(value, record);
  if (value.type == values::ValueType::kF32 || !std::isfinite(number))
    return desk::FloatText(number);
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

std::string ValueJson(const values::MappedValue& value, const RecordView& record) {
  return desk::JsonValue(ValueText(value, record));
}

}  // namespace registermap
