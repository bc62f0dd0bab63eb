/*
 * Reads a scenario from comma-separated text into one list of timed points per value and one list
 * of timed unit states, and words its rows for display. LoadScenario fetches the file, and
 * ParseScenario passes it line by line to a Parser, where the first line that is neither blank nor
 * a comment fixes the meaning of each field for the rows that follow. The first mistake throws
 * desk::Failure, so a half-read scenario never gets out. Row times strictly rise, and RowLine
 * relies on that to find a row's cells by time.
 */
#include "tools/fieldsim/scenario_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "tools/desk/failure.h"
#include "tools/desk/number_text.h"
#include "tools/desk/regular_file.h"
#include "tools/fieldsim/unit_encoding.h"

namespace fieldsim {

namespace {

constexpr std::string_view kTimeColumn = "seconds";
constexpr std::string_view kFaultColumn = "fault";
constexpr int kDefaultException = 4;  // server device failure
// Beyond three years a scenario is no rehearsal of a day; the bound keeps
// every time exact in the steady clock's nanoseconds.
constexpr double kMaxSeconds = 1e8;

// A field as it may be shown: printable ASCII, other bytes as \xHH, cut
// short, so a line of a binary file cannot garble the terminal.
std::string Shown(std::string_view field) {
  // Counts bytes of the field, not characters shown: 40 unprintable bytes become 160 characters
  // before the dots.
  constexpr std::size_t kMaxShown = 40;
  std::string shown;
  for (std::size_t i = 0; i < field.size() && i < kMaxShown; ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    // A backslash is escaped too, so that text which merely looks like \x0A cannot be mistaken for
    // an escaped byte.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02X", byte);
      shown += hex;
    }
  }
  if (field.size() > kMaxShown) shown += "...";
  return "'" + shown + "'";
}

std::string_view Trimmed(std::string_view text) {
  // Lines are split at the line feed alone, so a file with CRLF endings leaves a '\r' on each.
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Gives at least one field, so callers may use front(). Empty fields count: "5,,ok," gives four,
// the second and the last empty. There is no quoting, so a comma always separates. The views point
// into the caller's text.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(Trimmed(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// A finite decimal; from_chars takes no plus sign, the user may write one.
std::optional<double> Number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double number = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, number);
  // from_chars stops quietly at the first character it cannot use, so `stop` must be checked to
  // refuse "12x". It also reads "inf" and "nan", which isfinite turns away.
  if (text.empty() || ec != std::errc() || stop != end || !std::isfinite(number)) {
    return std::nullopt;
  }
  return number;
}

// Carries the state from line to line: call Line for each line in file order, then Finish once, as
// it moves the scenario out. The map is held by reference and must outlive the parser.
class Parser {
 public:
  Parser(const std::string& name, const values::RegisterMap& map) : map_(map) {
    scenario_.name = name;
  }

  void Line(std::string_view line, int number) {
    line_ = number;
    const std::string_view text = Trimmed(line);
    // '#' starts a comment only at the beginning of a line; further on it belongs to its field.
    if (text.empty() || text.front() == '#') return;
    const std::vector<std::string_view> fields = Fields(text);
    if (!header_done_) {
      Header(fields);
      header_done_ = true;
    } else {
      Row(fields);
    }
  }

  Scenario Finish() {
    if (!header_done_) {
      Fail(scenario_.name + ": no header; the first row names the columns: seconds,NAME,...");
    }
    if (scenario_.rows.empty()) Fail(scenario_.name + ": no rows after the header");
    return std::move(scenario_);
  }

 private:
  [[noreturn]] static void Fail(const std::string& message) {
    throw desk::Failure(desk::kExitUsage, message);
  }
  [[noreturn]] void FailHere(const std::string& what) const {
    Fail(scenario_.name + ":" + std::to_string(line_) + ": " + what);
  }

  void Header(const std::vector<std::string_view>& fields) {
    if (fields.front() != kTimeColumn) {
      FailHere("the first column is 'seconds', not " + Shown(fields.front()));
    }
    if (fields.size() < 2) FailHere("no column after 'seconds'");
    // columns_ runs parallel to the fields of a row. A header "seconds,A,fault,B" makes it -1, 0,
    // -1, 1 and fault_column_ 2: A and B are entries 0 and 1 of scenario_.values and
    // scenario_.points.
    columns_.push_back(-1);
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const std::string name(fields[i]);
      if (name == kFaultColumn) {
        if (FindValue(map_, name) != nullptr) {
          FailHere("'fault' is the unit's state here, and the map names a value so too");
        }
        // Field 0 is the time column, so 0 is free to mean that no fault column has been seen.
        if (fault_column_ != 0) FailHere("the column 'fault' is given twice");
        fault_column_ = i;
        columns_.push_back(-1);
        continue;
      }
      const values::MappedValue* value = FindValue(map_, name);
      if (value == nullptr) FailHere(Shown(name) + " is no value of the register map");
      for (const values::MappedValue& earlier : scenario_.values) {
        if (earlier.name == name) FailHere("the column " + Shown(name) + " is given twice");
        if (ShareRegisters(earlier, *value)) {
          FailHere("'" + earlier.name + "' and '" + name +
                   "' share a register; a scenario can play only one of them");
        }
      }
      columns_.push_back(static_cast<int>(scenario_.values.size()));
      scenario_.values.push_back(*value);
      // Keeps points as long as values, so a column index fits both even if no row fills the
      // column.
      scenario_.points.emplace_back();
    }
  }

  void Row(const std::vector<std::string_view>& fields) {
    // Equal counts make columns_[i] valid for each field below; a row must keep its commas even
    // where cells are empty.
    if (fields.size() != columns_.size()) {
      FailHere(std::to_string(fields.size()) + " fields where the header has " +
               std::to_string(columns_.size()));
    }
    const std::optional<double> seconds = Number(fields.front());
    if (!seconds || *seconds < 0.0 || *seconds > kMaxSeconds) {
      FailHere("bad time " + Shown(fields.front()) + " (seconds from 0 to 100000000)");
    }
    // Equal times are refused too, so a column has at most one point for any time.
    if (!scenario_.rows.empty() && *seconds <= scenario_.Length()) {
      FailHere("time " + std::string(fields.front()) + " does not come after " +
               *desk::NumberText(scenario_.Length()) + ", the time of the row before");
    }
    // Recorded even when all its cells are empty; RowLine then says "nothing new".
    scenario_.rows.push_back({*seconds, line_});
    for (std::size_t i = 1; i < fields.size(); ++i) {
      // An empty cell adds no point. Value and State therefore get at least one character, which
      // Value needs for front().
      if (fields[i].empty()) continue;
      if (i == fault_column_) {
        scenario_.states.push_back({*seconds, State(fields[i])});
      } else {
        Value(static_cast<std::size_t>(columns_[i]), fields[i], *seconds);
      }
    }
  }

  // Stores one cell as a point. "~ 12.5" becomes the number 12.5 with ramp set; the ramp's start
  // is not stored, since it is the point before in the same column, however many rows back that
  // lies.
  void Value(std::size_t column, std::string_view cell, double seconds) {
    const values::MappedValue& value = scenario_.values[column];
    std::vector<ScenarioPoint>& points = scenario_.points[column];
    const bool ramp = cell.front() == '~';
    if (ramp) cell.remove_prefix(1);
    const std::optional<double> number = Number(Trimmed(cell));
    if (!number) FailHere(value.name + ": " + Shown(cell) + " is no number");
    if (ramp && points.empty()) {
      FailHere(value.name + ": ~" + std::string(cell) +
               " ramps from the cell before in its column, and there is none");
    }
    try {
      // The result is dropped: this is a trial, so that a number the value cannot encode fails now
      // with its line number and not in ScenarioFeed::Apply in the middle of a run.
      EncodeInUnits(value, *number);
    } catch (const desk::Failure& e) {
      FailHere(value.name + ": " + e.what());
    }
    points.push_back({seconds, *number, ramp});
  }

  UnitState State(std::string_view cell) const {
    if (cell == "ok") return {UnitState::Kind::kUp, 0};
    if (cell == "down") return {UnitState::Kind::kDown, 0};
    constexpr std::string_view kException = "exception";
    // Only the beginning is compared here. "exception" alone gives code 4 and "exception:2" gives
    // 2, while "exceptional", "exception:" and "exception:256" fall through to the failure below.
    if (cell.substr(0, kException.size()) == kException) {
      std::string_view code = cell.substr(kException.size());
      if (code.empty()) return {UnitState::Kind::kException, kDefaultException};
      int parsed = 0;
      if (code.front() == ':') {
        code.remove_prefix(1);
        const char* end = code.data() + code.size();
        const auto [stop, ec] = std::from_chars(code.data(), end, parsed);
        if (!code.empty() && ec == std::errc() && stop == end && parsed >= 1 && parsed <= 255) {
          return {UnitState::Kind::kException, parsed};
        }
      }
    }
    // FailHere does not return, so no return statement is needed after it.
    FailHere("fault: " + Shown(cell) +
             " is no state; give ok, down, exception or exception:C (C from 1 to 255)");
  }

  const values::RegisterMap& map_;
  Scenario scenario_;
  int line_ = 0;
  bool header_done_ = false;
  std::vector<int> columns_;      // per field: its value column, -1 for time and fault
  std::size_t fault_column_ = 0;  // its field; 0: none
};

}  // namespace

Scenario ParseScenario(std::string_view text, const std::string& name,
                       const values::RegisterMap& map) {
  Parser parser(name, map);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Some editors put this mark first in a UTF-8 file; left in place it would become part of the
  // first field, which would then not match "seconds".
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Blank and comment lines are counted as well, so the numbers in messages match those an
    // editor shows.
    parser.Line(text.substr(0, end), ++number);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parser.Finish();
}

Scenario LoadScenario(const std::string& path, const values::RegisterMap& map) {
  const desk::FileText file =
      desk::ReadRegularText(path, kMaxScenarioBytes, {"the scenario", "a scenario"});
  if (!file.ok) throw desk::Failure(desk::kExitUsage, file.error);
  // The path serves as the scenario's name, so messages about a bad line begin with it.
  return ParseScenario(file.bytes, path, map);
}

// Gives text that Parser::State reads back to the same state. The code is always written out, so a
// plain "exception" comes back as "exception:4".
std::string StateText(const UnitState& state) {
  switch (state.kind) {
    case UnitState::Kind::kUp:
      return "ok";
    case UnitState::Kind::kDown:
      return "down";
    case UnitState::Kind::kException:
      return "exception:" + std::to_string(state.exception_code);
  }
  return "ok";
}

// Words one row from the stored points, not from the file's text. `row` must be a valid index into
// scenario.rows.
std::string RowLine(const Scenario& scenario, std::size_t row) {
  const ScenarioRow& r = scenario.rows[row];
  std::string line = "scenario line " + std::to_string(r.line) + " at " +
                     desk::NumberText(r.seconds).value_or("?") + " s:";
  std::string given;
  const auto add = [&given](const std::string& text) {
    given += (given.empty() ? " " : ", ") + text;
  };
  for (std::size_t c = 0; c < scenario.values.size(); ++c) {
    const std::vector<ScenarioPoint>& points = scenario.points[c];
    // Finds the first point not earlier than the row. With points at 0 and 60 and a row at 30 it
    // lands on 60; the times differ, so the column had an empty cell and is left out.
    const auto at = std::lower_bound(
        points.begin(), points.end(), r.seconds,
        [](const ScenarioPoint& point, double seconds) { return point.seconds < seconds; });
    // Comparing doubles for equality works here because Row stores the same parsed number in the
    // row and in its points.
    if (at == points.end() || at->seconds != r.seconds) continue;
    const values::MappedValue& value = scenario.values[c];
    add(value.name + " " + (at->ramp ? "~" : "") + desk::NumberText(at->number).value_or("?") +
        (value.unit.empty() ? "" : " " + value.unit));
  }
  const auto state = std::lower_bound(
      scenario.states.begin(), scenario.states.end(), r.seconds,
      [](const StatePoint& point, double seconds) { return point.seconds < seconds; });
  if (state != scenario.states.end() && state->seconds == r.seconds) {
    add("fault " + StateText(state->state));
  }
  return line + (given.empty() ? " nothing new" : given);
}

}  // namespace fieldsim
