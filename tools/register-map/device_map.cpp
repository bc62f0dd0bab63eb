/*
 * Loads a register map through values::LoadRegisterMap and, on failure, adds to its error the
 * directory a relative path was resolved from.
 */
#include "tools/register-map/device_map.h"

#include <filesystem>
#include <system_error>

namespace registermap {

values::RegisterMapResult ReadDeviceMap(const std::string& path) {
  values::RegisterMapResult loaded = values::LoadRegisterMap(path);
  if (!loaded.ok) loaded.error += ResolvedFrom(path);
  return loaded;
}

std::string ResolvedFrom(const std::string& path) {
  if (!std::filesystem::path(path).is_relative()) return {};
  std::error_code error;
  // The error_code overload reports failure without throwing; the suffix is then dropped.
  const std::filesystem::path from = std::filesystem::current_path(error);
  return error ? std::string() : " (resolved from " + from.string() + ")";
}

}  // namespace registermap
