#pragma once

#include <cstddef>
#include <string>

#include "values/register_map.h"

namespace registermap {

// The inverse of a register map's decoding: a value's text as export writes
// it (or as another system does) back into the value's registers of a
// record's bytes (little-endian registers, as RecordView reads them).
//
// raw = (value - offset) / scale, taken to the nearest raw value of the
// type: a text that export wrote gives back its raw value exactly, and one
// with more decimals than the scale holds goes to the nearest step. Refused
// with desk::Failure (status 2) saying why: a text that is no number, an
// integer type's value that is not finite or lies outside the type's range
// (an unsigned type's below 0, also one that rounds to 0), an f32 value
// that rounds past the largest float. An empty text is an f32's NaN
// (export writes a NaN so).
void EncodeValue(const values::MappedValue& value, const std::string& text, unsigned char* record,
                 std::size_t size);

// The first two values of the map that share a register, which a record
// cannot be built from; nullptr when none do.
struct SharedRegister {
  const values::MappedValue* first = nullptr;
  const values::MappedValue* second = nullptr;
  int register_number = 0;
};
SharedRegister FirstSharedRegister(const values::RegisterMap& map);

}  // namespace registermap
