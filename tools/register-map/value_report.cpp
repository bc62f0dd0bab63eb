/*
 * Turns one record's decoded values into text, for reading or for JSON. The table takes two passes
 * over the map: the first collects the value and unit texts and finds each column's widest entry,
 * the second pads and writes the rows, taking those texts by their index in map order. The JSON
 * object needs no widths, so one pass writes it.
 */
#include "tools/register-map/value_report.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tools/desk/program_output.h"
#include "tools/desk/terminal_text.h"
#include "tools/register-map/value_text.h"

namespace registermap {

namespace {

// Characters, not bytes, so that a unit such as "°C" lines up: UTF-8
// continuation bytes (10xxxxxx) take no column.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  // "°C" is the bytes C2 B0 43: B0 is a continuation byte and adds nothing, so the width is 2.
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0U) == 0x80U ? 0 : 1;
  return width;
}
std::string PadRight(const std::string& text, std::size_t width) {
  // The min keeps the unsigned subtraction from wrapping: a text wider than its column gets no
  // padding rather than a huge count.
  return text + std::string(width - std::min(width, Width(text)), ' ');
}
std::string PadLeft(const std::string& text, std::size_t width) {
  return std::string(width - std::min(width, Width(text)), ' ') + text;
}

}  // namespace

std::string ValueTable(const values::RegisterMap& map, int device, const RecordView& record) {
  std::vector<std::string> texts;
  // The widths start at the lengths of the headings "name", "value" and "unit", which the columns
  // must hold too.
  std::size_t name_width = 4;
  std::size_t value_width = 5;
  std::size_t unit_width = 4;
  // The map's texts as shown: a unit or a description cannot command the
  // terminal or break the table.
  std::vector<std::string> units;
  for (const values::MappedValue& value : map.values) {
    texts.push_back(ValueText(value, record).value_or("not a number"));
    units.push_back(desk::ShownText(value.unit));
    name_width = std::max(name_width, Width(value.name));
    value_width = std::max(value_width, Width(texts.back()));
    unit_width = std::max(unit_width, Width(units.back()));
  }
  std::string table = desk::DeviceLabel(device) + " values, data id " +
                      std::to_string(record.DataId()) + ", time stamp " + StampText(record);
  const auto row = [&](const std::string& name, const std::string& text, const std::string& unit,
                       const std::string& description) {
    std::string line = "\n  " + PadRight(name, name_width) + "  " + PadLeft(text, value_width) +
                       "  " + PadRight(unit, unit_width) + "  " + description;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line;
  };
  row("name", "value", "unit", "description");
  for (std::size_t i = 0; i < map.values.size(); ++i) {
    const values::MappedValue& value = map.values[i];
    row(desk::ShownText(value.name), texts[i], units[i], desk::ShownText(value.description));
  }
  return table;
}

std::string ValuesJson(const values::RegisterMap& map, const RecordView& record) {
  std::string json = "{";
  for (const values::MappedValue& value : map.values) {
    // A size above 1 means a member already follows the brace; an empty map gives "{}".
    if (json.size() > 1) json += ',';
    // Names are letters, digits and '_': nothing to escape.
    json += '"' + value.name + "\":" + ValueJson(value, record);
  }
  json += '}';
  return json;
}

}  // namespace registermap
