// Register values for the field-unit simulator, read from a text file:
// 1 to kMaxRegisterFileValues numbers (0..65535, decimal or 0x hex),
// separated by white space or commas; '#' starts a comment to the end of
// the line. The simulator serves as many registers as the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fieldsim {

struct RegisterFileResult {
  bool ok = false;
  std::vector<std::uint16_t> values;  // registers 0.. in order, when ok
  std::string error;                  // when !ok: "NAME:LINE: ..." or "NAME: ..."
};

// Every address Modbus has.
constexpr std::size_t kMaxRegisterFileValues = 65536;
// Room for 65,536 values in hex with commas and comments; a bound on what an
// unsuitable file can cost.
constexpr std::size_t kMaxRegisterFileBytes = 1024 * 1024;

// `name` is only used in error messages (normally the file name).
RegisterFileResult ParseRegisterText(std::string_view text, const std::string& name);
// Reads a regular file of at most kMaxRegisterFileBytes: a FIFO, a device or
// a directory is an error, as is a larger file.
RegisterFileResult ParseRegisterFile(const std::string& path);

}  // namespace fieldsim
