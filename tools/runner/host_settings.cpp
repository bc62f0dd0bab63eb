#include "tools/runner/host_settings.h"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "host/standin/device_address.h"
#include "tools/desk/failure.h"
#include "unidata/check_id.h"
#include "unidata/settings_mode.h"
#include "unidata/signal_file.h"
#include "unidata/signal_sections.h"
#include "values/register_map.h"

namespace runner {

namespace {

using AiTable = std::map<std::string, std::pair<std::string, std::string>>;

constexpr const char* kMember = "host_settings";

[[noreturn]] void Refuse(const std::string& why) { throw desk::Failure(desk::kExitUsage, why); }

// The "[AI]" table the device's settings loader will read, and its file;
// an empty table when there is no file to read.
std::pair<AiTable, std::string> ReadAiTable(const Json::Value& config,
                                            const std::string& device_type) {
  const std::optional<std::uint32_t> data_id = host_standin::DataIdOf(config["data_id"]);
  if (!data_id) return {};
  const unidata::SignalFile file = unidata::ChooseSignalFile(*data_id, device_type);
  // The path goes back even with an empty table, so a later refusal can name the file that lacks
  // the key.
  if (file.path.empty() || file.yaml) return {{}, file.path};
  AiTable table;
  try {
    unidata::LoadAiSection(unidata::ReadSignalFile(file.path), table);
  } catch (const std::exception&) {
    // The device's own loader says what is wrong with the file.
    return {{}, file.path};
  }
  return {std::move(table), file.path};
}

// The units of the register map that the configuration names.
std::map<std::string, std::string> UnitsOf(const Json::Value& config) {
  const Json::Value& app = config["appSetting"];
  if (!app.isObject() || !app["register_map"].isString()) return {};
  const values::RegisterMapResult loaded = values::LoadRegisterMap(app["register_map"].asString());
  std::map<std::string, std::string> units;
  // Units only dress the terminal lines, so a map that does not load gives none and no failure
  // here.
  if (!loaded.ok) return units;
  for (const values::MappedValue& value : loaded.map.values) {
    if (!value.unit.empty()) units[value.name] = value.unit;
  }
  return units;
}

// Holds the object by reference, so the object has to outlive the reader; where_ opens the text of
// each refusal.
class SignalReader {
 public:
  SignalReader(std::string where, const Json::Value& object)
      : where_(std::move(where)), object_(object) {}

  // A number of the float range, at least `least`, when the member is there.
  std::optional<float> Number(const char* key, double least) const {
    const Json::Value& value = object_[key];
    // An explicit null counts as absent too.
    if (value.isNull()) return std::nullopt;
    // The type is tested before asDouble, and the range before the cast below: 1e39 is a finite
    // double but lies beyond the float range.
    if (!value.isNumeric() || !std::isfinite(value.asDouble()) ||
        std::fabs(value.asDouble()) > static_cast<double>(std::numeric_limits<float>::max()) ||
        value.asDouble() < least) {
      // The lower bound is named only where there is one: a least of 0 gives " of at least 0", the
      // lowest double gives nothing.
      Refuse(where_ + "\"" + key + "\" must be a number" +
             (least > -std::numeric_limits<double>::max()
                  ? " of at least " + std::to_string(static_cast<int>(least))
                  : std::string()) +
             " within the float range");
    }
    return static_cast<float>(value.asDouble());
  }

  int Level() const {
    const Json::Value& value = object_["level"];
    if (value.isNull()) return 1;
    // Judged by value, not by spelling: 2.0 passes as 2, while 2.5 and 3000000000 are refused.
    if (!value.isIntegral() || !value.isInt()) Refuse(where_ + "\"level\" must be a whole number");
    return value.asInt();
  }

 private:
  std::string where_;
  const Json::Value& object_;
};

host_standin::SignalSettings SettingsOf(const std::string& where, const Json::Value& object) {
  if (!object.isObject()) Refuse(where + "must be an object");
  static const char* const kKnown[] = {"delta",       "percent",     "period_minutes",
                                       "upper_limit", "lower_limit", "level"};
  for (const std::string& name : object.getMemberNames()) {
    bool known = false;
    for (const char* key : kKnown) known = known || name == key;
    // A misspelt name is refused, as it would otherwise be ignored and leave its setting unset.
    if (!known) {
      Refuse(where + "\"" + name +
             "\" is no host setting (delta, percent, period_minutes, upper_limit, lower_limit, "
             "level)");
    }
  }
  const SignalReader read(where, object);
  const double any = -std::numeric_limits<double>::max();
  host_standin::SignalSettings settings;
  settings.report.delta = read.Number("delta", 0.0);
  settings.report.percent = read.Number("percent", 0.0);
  settings.report.period_minutes = read.Number("period_minutes", 0.0);
  settings.limits.upper = read.Number("upper_limit", any);
  settings.limits.lower = read.Number("lower_limit", any);
  settings.limits.level = read.Level();
  // Equal limits pass. With upper 40 and lower 50, a value of 45 would break both.
  if (settings.limits.upper && settings.limits.lower &&
      *settings.limits.upper < *settings.limits.lower) {
    Refuse(where + "\"upper_limit\" lies below \"lower_limit\": every value would be in alarm");
  }
  return settings;
}

}  // namespace

DeviceHostSettings ReadHostSettings(const Json::Value& config, const std::string& who,
                                    const std::string& device_type) {
  DeviceHostSettings result;
  const Json::Value& member = config[kMember];
  if (!member.isNull() && !member.isObject()) {
    Refuse(who + ": \"" + kMember + "\" must be an object of signals");
  }
  result.names.unit_by_key = UnitsOf(config);
  int mode = unidata::kSignalFileMode;
  try {
    // No configured mode means the signal file mode, and a mode that throws leaves that same
    // default.
    mode = unidata::ConfiguredMode(config).value_or(unidata::kSignalFileMode);
  } catch (const std::exception&) {
    // The configuration check refuses such a mode.
  }
  // Only mode 1 reads the signal file, and only it calls the services the
  // settings serve.
  if (mode != unidata::kSignalFileMode) {
    // A null or empty member asks for nothing, so it gives no warning.
    if (!member.isNull() && !member.empty()) {
      result.warnings.push_back(who + ": \"" + kMember + "\" serves settings mode 1 only; mode " +
                                std::to_string(mode) + " makes no call that uses it");
    }
    return result;
  }
  const auto [table, file] = ReadAiTable(config, device_type);
  for (const auto& [key, entry] : table) {
    // Filed under both ids, since a report is looked up by its signal id and a host alarm by its
    // check id.
    result.names.key_by_id[entry.first] = key;
    result.names.key_by_id[unidata::CheckId(entry.first)] = key;
  }
  // Returns only now, with the names filled, so a device without settings still has its reports
  // shown by key and unit.
  if (member.isNull()) return result;
  for (const std::string& key : member.getMemberNames()) {
    const std::string where = who + ": \"" + kMember + "\".\"" + key + "\": ";
    host_standin::SignalSettings settings = SettingsOf(where, member[key]);
    const auto found = table.find(key);
    if (found == table.end()) {
      Refuse(where + (file.empty() ? "the device has no signal file under ./ini/ to name it"
                                   : "no signal of that key in the [AI] section of " + file));
    }
    settings.signal_id = found->second.first;
    settings.check_id = unidata::CheckId(settings.signal_id);
    result.standin.signals.push_back(std::move(settings));
  }
  return result;
}

}  // namespace runner
