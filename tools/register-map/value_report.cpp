#include "tools/register-map/value_report.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tools/register-map/decode.h"

namespace registermap {

namespace {

std::string PadRight(const std::string& text, std::size_t width) {
  return text + std::string(width - std::min(width, text.size()), ' ');
}
std::string PadLeft(const std::string& text, std::size_t width) {
  return std::string(width - std::min(width, text.size()), ' ') + text;
}

}  // namespace

std::string ValueTable(const RegisterMap& map, int device, const RecordView& record) {
  std::vector<std::string> texts;
  std::size_t name_width = 4;
  std::size_t value_width = 5;
  std::size_t unit_width = 4;
  for (const MappedValue& value : map.values) {
    texts.push_back(ValueText(value, record).value_or("not a number"));
    name_width = std::max(name_width, value.name.size());
    value_width = std::max(value_width, texts.back().size());
    unit_width = std::max(unit_width, value.unit.size());
  }
  const std::string stamp = IsoTime(record.Stamp());
  std::string table = "[host] device " + std::to_string(device) + " values, data id " +
                      std::to_string(record.DataId()) + ", time stamp " +
                      (stamp.empty() ? "none" : stamp);
  const auto row = [&](const std::string& name, const std::string& text, const std::string& unit,
                       const std::string& description) {
    std::string line = "\n  " + PadRight(name, name_width) + "  " + PadLeft(text, value_width) +
                       "  " + PadRight(unit, unit_width) + "  " + description;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line;
  };
  row("name", "value", "unit", "description");
  for (std::size_t i = 0; i < map.values.size(); ++i) {
    const MappedValue& value = map.values[i];
    row(value.name, texts[i], value.unit, value.description);
  }
  return table;
}

std::string ValuesJson(const RegisterMap& map, const RecordView& record) {
  std::string json = "{";
  for (const MappedValue& value : map.values) {
    if (json.size() > 1) json += ',';
    // Names are letters, digits and '_': nothing to escape.
    json += '"' + value.name + "\":" + ValueText(value, record).value_or("null");
  }
  json += '}';
  return json;
}

}  // namespace registermap
