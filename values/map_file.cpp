/*
 * Reads a register map through unidata's bounded reader and repacks its outcome, bytes or error,
 * as a MapFileText.
 */
#include "values/map_file.h"

#include <utility>

#include "unidata/bounded_file.h"
#include "values/register_map.h"

namespace values {

MapFileText ReadMapFile(const std::string& path) {
  unidata::FileText text =
      unidata::ReadRegularText(path, kMaxMapBytes, {"the register map", "a register map"});
  return {text.ok, std::move(text.bytes), std::move(text.error)};
}

}  // namespace values
