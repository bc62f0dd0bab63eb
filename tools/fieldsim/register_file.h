// Initial register values for the field-unit simulator, read from a text
// file: exactly kRegisterCount numbers (0..65535, decimal or 0x hex),
// separated by white space or commas; '#' starts a comment to the end of
// the line.
#pragma once

#include <string>
#include <string_view>

#include "tools/fieldsim/field_unit_server.h"

namespace fieldsim {

struct RegisterFileResult {
  bool ok = false;
  RegisterArray values{};  // valid when ok
  std::string error;       // when !ok: "NAME:LINE: ..." or "NAME: ..."
};

// `name` is only used in error messages (normally the file name).
RegisterFileResult ParseRegisterText(std::string_view text, const std::string& name);
RegisterFileResult ParseRegisterFile(const std::string& path);

}  // namespace fieldsim
