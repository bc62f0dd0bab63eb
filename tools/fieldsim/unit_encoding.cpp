/*
 * Encodes a value by letting the record encoder write it into a scratch record and reading the
 * affected registers back out. The numeric overload turns its number into text first, so both
 * forms go through the same encoding and the same checks.
 */
#include "tools/fieldsim/unit_encoding.h"

#include <optional>
#include <vector>

#include "tools/desk/failure.h"
#include "tools/desk/number_text.h"
#include "tools/register-map/record_layout.h"
#include "tools/register-map/value_encoding.h"

namespace fieldsim {

using registermap::RecordLayout;
using values::MappedValue;

// The first entry of that name wins. The pointer leads into map.values, so it is good only while
// that vector lives unchanged.
const MappedValue* FindValue(const values::RegisterMap& map, const std::string& name) {
  for (const MappedValue& value : map.values) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

std::vector<fieldunitserver::RegisterWrite> EncodeInUnits(const MappedValue& value,
                                                          const std::string& text) {
  const int width = values::RegisterWidth(value.type);
  // The encoder writes a record's bytes; one just long enough for the value.
  std::vector<unsigned char> record(RecordLayout::kMinSize +
                                    2U * static_cast<std::size_t>(value.first_register + width));
  // The record is addressed from register 0, two bytes each: a value of width 2 at register 10
  // needs 24 bytes beyond kMinSize, though only two registers are returned.
  registermap::EncodeValue(value, text, record.data(), record.size());
  std::vector<fieldunitserver::RegisterWrite> writes;
  for (int k = 0; k < width; ++k) {
    const int n = value.first_register + k;
    writes.push_back({n, RecordLayout::Register(record.data(), n)});
  }
  return writes;
}

std::vector<fieldunitserver::RegisterWrite> EncodeInUnits(const MappedValue& value, double number) {
  const std::optional<std::string> text = desk::NumberText(number);
  if (!text) throw desk::Failure(desk::kExitUsage, "a value must be a number, not NaN");
  return EncodeInUnits(value, *text);
}

bool ShareRegisters(const MappedValue& a, const MappedValue& b) {
  // The ends are exclusive, so neighbours do not overlap: registers 4 to 5 and a value starting at
  // 6 share nothing, while one starting at 5 does.
  const int a_end = a.first_register + values::RegisterWidth(a.type);
  const int b_end = b.first_register + values::RegisterWidth(b.type);
  return a.first_register < b_end && b.first_register < a_end;
}

}  // namespace fieldsim
