#pragma once

#include <optional>
#include <string>

#include "tools/register-map/record_view.h"
#include "tools/register-map/register_map.h"

namespace registermap {

// raw * scale + offset, the raw value taken from the value's registers by
// its type and word order.
double Decode(const MappedValue& value, const RecordView& record);

// The decoded value as a number text that is also valid JSON and CSV:
// integer types with the map's decimals, f32 as the shortest text that
// reads back as the same float. Nothing for a float that is not finite.
std::optional<std::string> ValueText(const MappedValue& value, const RecordView& record);

}  // namespace registermap
