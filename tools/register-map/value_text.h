#pragma once

#include <optional>
#include <string>

#include "tools/register-map/record_view.h"
#include "values/register_map.h"

namespace registermap {

// The decoded value (values/decode.h) of a record's registers.
double DecodeRecord(const values::MappedValue& value, const RecordView& record);

// The decoded value as a number text for tables and CSV: integer types with
// the map's decimals, f32 as the shortest text that reads back as the same
// float (the double's, past the float range; "inf", "-inf" and "-0" as
// such). Nothing for a NaN.
std::optional<std::string> ValueText(const values::MappedValue& value, const RecordView& record);

// The value as JSON: the number, "inf" or "-inf" as strings, null for a NaN.
std::string ValueJson(const values::MappedValue& value, const RecordView& record);

}  // namespace registermap
