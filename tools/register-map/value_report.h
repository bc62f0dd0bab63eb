#pragma once

#include <string>

#include "tools/register-map/record_view.h"
#include "values/register_map.h"

namespace registermap {

// The mapped values of one record as a readable table: a heading with the
// device, data id and time stamp, then one row per value (name, value, unit,
// description), without a final newline. Units line up by characters, so
// "°C" takes two columns.
std::string ValueTable(const values::RegisterMap& map, int device, const RecordView& record);

// The mapped values as a JSON object keyed by name, in map order (ValueJson:
// an infinity is a string, a NaN null).
std::string ValuesJson(const values::RegisterMap& map, const RecordView& record);

}  // namespace registermap
