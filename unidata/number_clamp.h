#pragma once

// The C library's number conversions narrowed to the types the settings are
// kept in, the same on every target.

namespace unidata {

// strtol's result as an int, saturated as strtol itself saturates where long
// is 32 bits wide, so a setting reads the same on every target.
int ClampToInt(long value);

// strtod's result as a float. Magnitudes that round beyond the float range
// become infinities, as the conversion does on IEEE hardware, without relying
// on an out-of-range conversion.
float ClampToFloat(double value);

}  // namespace unidata
