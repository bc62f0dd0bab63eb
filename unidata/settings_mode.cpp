#include "unidata/settings_mode.h"

#include <cstdlib>
#include <string>

#include "unidata/json_text.h"
#include "unidata/number_clamp.h"
#include "unidata/setting_keys.h"

namespace unidata {

std::optional<int> ConfiguredMode(const Json::Value& config) {
  const Json::Value* app_setting = PresentMember(config, kAppSettingKey);
  if (app_setting == nullptr || !app_setting->isObject()) return std::nullopt;
  const Json::Value* mode = PresentMember(*app_setting, kModeKey);
  if (mode == nullptr) return std::nullopt;
  // Asked for the text of an array or an object, the library throws.
  const std::string text = mode->asString();
  return ClampToInt(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace unidata
