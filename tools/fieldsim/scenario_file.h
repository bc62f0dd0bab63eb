// A scenario: what the simulator serves over time, in the unit's units, as
// a CSV table. The format, which docs/running.md shows at work:
//
//   # battery_voltage falls through a low limit and comes back
//   seconds,battery_voltage,fault
//   0,48.0,ok
//   10,~44.0,
//   20,,down
//   25,,ok
//   30,~48.0,
//
// One row a line; fields are separated by commas and trimmed of blanks, and
// hold no quotes (names and numbers need none). Blank lines and lines whose
// first character other than a blank is '#' are skipped. The header comes
// first: "seconds", then one column per value, named as in the register map,
// and at most once the column "fault", the unit's state. Every row has as
// many fields as the header.
//
// - seconds: since the simulator began to listen, a decimal from 0, rising
//   strictly from row to row.
// - a value's cell: NUMBER serves that value from the row's time on, held
//   until its column's next cell; ~NUMBER is reached at the row's time,
//   ramped linearly from its column's cell before (the first cell of a
//   column cannot ramp); empty goes on as before (a hold stays, a ramp to a
//   later cell runs on). The number must fit the value's type with the map's
//   scale and offset.
// - the fault cell: "ok" answers as the command line says, "down" refuses
//   connections (the open ones are closed), "exception" or "exception:C"
//   answers every request with exception C (default 4); empty goes on as
//   before.
//
// Before a column's first cell the scenario leaves its registers as they
// were (the pattern, --registers, --set). After the last row everything is
// held; a looped scenario starts again at 0 when it reaches the last row's
// time, each column holding what it had until its first cell comes again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "values/register_map.h"

namespace fieldsim {

// What the unit does besides serving values.
struct UnitState {
  enum class Kind { kUp, kDown, kException };
  Kind kind = Kind::kUp;
  int exception_code = 0;  // with kException

  bool operator==(const UnitState& other) const {
    return kind == other.kind && exception_code == other.exception_code;
  }
  bool operator!=(const UnitState& other) const { return !(*this == other); }
};

struct ScenarioPoint {
  double seconds = 0.0;
  double number = 0.0;
  bool ramp = false;  // reached at `seconds` from the point before
};

struct StatePoint {
  double seconds = 0.0;
  UnitState state;
};

struct ScenarioRow {
  double seconds = 0.0;
  int line = 0;
};

struct Scenario {
  std::string name;                                // the file, for messages
  std::vector<values::MappedValue> values;         // one per value column, in header order
  std::vector<std::vector<ScenarioPoint>> points;  // values[i]'s cells, rising in time
  std::vector<StatePoint> states;                  // the fault column's cells
  std::vector<ScenarioRow> rows;                   // at least one

  double Length() const { return rows.back().seconds; }
};

// A scenario file is read whole; a day at a row a second fits.
constexpr std::size_t kMaxScenarioBytes = 4 * 1024 * 1024;

// Throws desk::Failure (status 2) with "NAME:LINE: what" for a table it
// cannot play: a name the map does not have, a bad number or state, times
// that do not rise, a number the value's type cannot hold.
Scenario ParseScenario(std::string_view text, const std::string& name,
                       const values::RegisterMap& map);
// Reads a regular file of at most kMaxScenarioBytes and parses it.
Scenario LoadScenario(const std::string& path, const values::RegisterMap& map);

// "UnitState" as the scenario writes it: "ok", "down", "exception:4".
std::string StateText(const UnitState& state);

// "scenario line 5 at 20 s: battery_voltage 44, fault down": what a row
// gives, for the line the program prints when its time comes.
std::string RowLine(const Scenario& scenario, std::size_t row);

}  // namespace fieldsim
