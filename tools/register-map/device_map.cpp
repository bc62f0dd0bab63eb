#include "tools/register-map/device_map.h"

#include <filesystem>
#include <system_error>

namespace registermap {

values::RegisterMapResult ReadDeviceMap(const std::string& path) {
  values::RegisterMapResult loaded = values::LoadRegisterMap(path);
  if (loaded.ok || !std::filesystem::path(path).is_relative()) return loaded;
  std::error_code error;
  const std::filesystem::path from = std::filesystem::current_path(error);
  if (!error) loaded.error += " (resolved from " + from.string() + ")";
  return loaded;
}

}  // namespace registermap
