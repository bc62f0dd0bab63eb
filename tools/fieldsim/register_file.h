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

// Every address Modbus has.
constexpr std::size_t kMaxRegisterFileValues = 65536;
// Room for 65,536 values in hex with commas and comments; a bound on what an
// unsuitable file can cost.
constexpr std::size_t kMaxRegisterFileBytes = 1024 * 1024;

// Registers 0.. in order. `name` is only used in messages (normally the
// file name). Throws desk::Failure (status 2, "NAME:LINE: ..." or
// "NAME: ...") on a text that is no register file.
std::vector<std::uint16_t> ParseRegisterText(std::string_view text, const std::string& name);
// Reads a regular file of at most kMaxRegisterFileBytes: a FIFO, a device or
// a directory is a failure, as is a larger file.
std::vector<std::uint16_t> ParseRegisterFile(const std::string& path);

}  // namespace fieldsim
