// A value in the unit's units as the registers that serve it: a register
// map's decoding run backwards, by the one encoder the history import uses
// too (tools/register-map/value_encoding.h).
#pragma once

#include <string>
#include <vector>

#include "tools/field-unit-server/shared_registers.h"
#include "values/register_map.h"

namespace fieldsim {

// The map's value of that name; nullptr when the map has none.
const values::MappedValue* FindValue(const values::RegisterMap& map, const std::string& name);

// The register values that make `value` read `text` (a number in the unit's
// units). Throws desk::Failure (status 2) for a text that is no number or a
// number the value's type cannot hold with the map's scale and offset.
std::vector<fieldunitserver::RegisterWrite> EncodeInUnits(const values::MappedValue& value,
                                                          const std::string& text);
// The same for a number (its shortest text); a NaN is refused.
std::vector<fieldunitserver::RegisterWrite> EncodeInUnits(const values::MappedValue& value,
                                                          double number);

// Whether the two values need a register in common.
bool ShareRegisters(const values::MappedValue& a, const values::MappedValue& b);

}  // namespace fieldsim
