#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace values {

// A register map names values in the record. It is an ini file with one
// section per value, named after the value; comments (';' or '#') stand on
// lines of their own:
//
//   [battery_voltage]
//   register = 12
//   type = u16
//   scale = 0.01
//   unit = V
//   description = Battery voltage
//
// Keys: register (0 to the device type's last register, the first of two
// for a 32-bit type) and type (u16, i16, u32, i32, f32) are required; words
// (high-first or low-first) is required for the 32-bit types and refused
// for the others; scale (default 1), offset (default 0), unit and
// description are optional. The value is raw * scale + offset.
//
// Names are letters, digits and '_' (not starting with a digit), so they
// stand as they are in a CSV header and as JSON keys; the export's own
// columns (kFixedColumns) are no value names. Scale and offset are plain
// decimals (0.01, -40, 5., .5, 1e3, -2.5E-1); an integer value is shown with
// as many decimals as they have, so 3500 * 0.01 reads 35.00, never
// 35.000000000000007. A byte order mark before the first line is skipped.

enum class ValueType { kU16, kI16, kU32, kI32, kF32 };
enum class WordOrder { kHighFirst, kLowFirst };

struct MappedValue {
  std::string name;
  int first_register = 0;
  ValueType type = ValueType::kU16;
  WordOrder words = WordOrder::kHighFirst;  // for 32-bit types
  double scale = 1.0;
  double offset = 0.0;
  int decimals = 0;  // of the scale and the offset, whichever has more
  std::string unit;
  std::string description;
  int line = 0;           // of the section header
  int register_line = 0;  // of its "register" key, where a message about its place points
};

struct RegisterMap {
  std::vector<MappedValue> values;  // in file order
  std::string name;                 // what it was parsed as (normally the file name)
};

struct RegisterMapResult {
  bool ok = false;
  RegisterMap map;
  std::string error;  // when !ok: "NAME:LINE: what" or "NAME: what"
};

// Named values of a device type's record: the map's format, its parser and
// its decoder, shared by the plug-ins and the desk tools.

// Far above any sensible map; the file is read inside the host process, so
// a file without end must not exhaust its memory.
constexpr std::size_t kMaxMapBytes = 1024 * 1024;

// The columns an export puts before the values, in this order.
constexpr std::array<std::string_view, 3> kFixedColumns = {"time", "device", "data_id"};

// The holding registers one Modbus unit can address: the limit for a
// reader that does not know the device type (a desk tool, which checks each
// record's own count with FirstValueBeyond).
constexpr int kModbusRegisterCount = 65536;

// `name` names the text in errors (normally the file name). Values must lie
// within the first `register_count` registers: those of the device type's
// record. Never throws: every failure, memory included, is an error.
RegisterMapResult ParseRegisterMap(std::string_view text, const std::string& name,
                                   int register_count = kModbusRegisterCount);
// Reads a regular file of at most kMaxMapBytes (never waiting on a FIFO or
// reading a device without end) and parses it. Never throws.
RegisterMapResult LoadRegisterMap(const std::string& path,
                                  int register_count = kModbusRegisterCount);

// The first value of the map that needs a register at or past
// `register_count`; nullptr when a record of that many registers holds them all.
const MappedValue* FirstValueBeyond(const RegisterMap& map, int register_count);

// Registers a value of the type takes: 1 or 2.
int RegisterWidth(ValueType type);
// "u16", "i16", "u32", "i32", "f32".
const char* TypeName(ValueType type);

}  // namespace values
