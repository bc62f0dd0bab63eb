/*
 * Builds the lookup from a signal's name to its key out of the signal file the configuration
 * selects; another mode, an unusable data id or an exception each end in an empty map.
 */
#include "tools/rehearsal/picture_value_names.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "unidata/settings_mode.h"
#include "unidata/signal_file.h"
#include "unidata/signal_sections.h"

namespace runner {

std::map<std::string, std::string> SignalFileValueNames(const Json::Value& config,
                                                        const std::string& device_type) {
  std::map<std::string, std::string> keys;
  try {
    const std::optional<int> mode = unidata::ConfiguredMode(config);
    if (mode.value_or(unidata::kSignalFileMode) != unidata::kSignalFileMode) return keys;
    const Json::Value data_id = config.get("data_id", Json::Value());
    // A missing id is null and stops here; a negative one passes, but asUInt throws and the catch
    // takes over.
    if (!data_id.isIntegral()) return keys;
    const unidata::SignalFile file =
        unidata::ChooseSignalFile(static_cast<std::uint32_t>(data_id.asUInt()), device_type);
    if (file.path.empty() || file.yaml) return keys;
    std::map<std::string, std::pair<std::string, std::string>> ai;
    unidata::LoadAiSection(unidata::ReadSignalFile(file.path), ai);
    // emplace keeps the entry already there: of two signals with one name, the key that sorts
    // first wins.
    for (const auto& [key, signal] : ai) keys.emplace(signal.second, key);
  } catch (const std::exception&) {
    keys.clear();  // the device read the same settings, and said what is wrong with them
  }
  return keys;
}

}  // namespace runner
