// Initial register values for the field-unit simulator, read from a text
// file: exactly kRegisterCount numbers (0..65535, decimal or 0x hex),
// separated by white space or commas; '#' starts a comment to the end of
// the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/fieldsim/field_unit_server.h"

namespace fieldsim {

struct RegisterFileResult {
  bool ok = false;
  RegisterArray values{};  // valid when ok
  std::string error;       // when !ok: "NAME:LINE: ..." or "NAME: ..."
};

// Far above 182 values with comments; a bound on what an unsuitable file
// can cost.
constexpr std::size_t kMaxRegisterFileBytes = 1024 * 1024;

// `name` is only used in error messages (normally the file name).
RegisterFileResult ParseRegisterText(std::string_view text, const std::string& name);
// Reads a regular file of at most kMaxRegisterFileBytes: a FIFO, a device or
// a directory is an error, as is a larger file.
RegisterFileResult ParseRegisterFile(const std::string& path);

}  // namespace fieldsim
