/*
 * Resolves the value options against the register map before the server gets its settings. The map
 * is loaded first because settings and scenario columns are both looked up in it; then the
 * settings are encoded over the initial registers, and last the scenario is loaded and checked.
 * Both paths refuse values on registers that count up. Errors leave as usage failures, and one
 * raised late can leave the command line partly filled, so it should not be used after a throw.
 */
#include "tools/fieldsim/unit_values.h"

#include <set>
#include <string>
#include <vector>

#include "tools/desk/failure.h"
#include "tools/field-unit-server/shared_registers.h"
#include "tools/fieldsim/unit_encoding.h"

namespace fieldsim {

namespace {

using values::MappedValue;

// A value on a register the simulator counts up would not stay as given.
void CheckNotCounted(const MappedValue& value, const std::set<int>& counted,
                     const std::string& option) {
  // One counted register is enough to refuse a wider value: with width 2 at register 6, a count on
  // register 7 alone spoils it.
  for (int k = 0; k < values::RegisterWidth(value.type); ++k) {
    const int n = value.first_register + k;
    if (counted.count(n) != 0) {
      throw desk::Failure::Usage(option + ": '" + value.name + "' lies on register " +
                                 std::to_string(n) +
                                 ", which the simulator counts up every second; give --static "
                                 "to serve it as given");
    }
  }
}

// The registers as served before --set: the register file's or the pattern.
std::vector<std::uint16_t> Initial(const fieldunitserver::Options& options) {
  std::vector<std::uint16_t> initial = options.initial;
  // Starts where the given registers end: with 3 given out of 10, registers 3 to 9 get the pattern
  // of their own number. A longer list is kept whole.
  for (int n = static_cast<int>(initial.size()); n < options.register_count; ++n) {
    initial.push_back(fieldunitserver::PatternRegister(n));
  }
  return initial;
}

void ApplySettings(CommandLine& cl, const values::RegisterMap& map, const std::set<int>& counted) {
  // Works on a copy that replaces cl.server.initial only after every setting has succeeded.
  std::vector<std::uint16_t> initial = Initial(cl.server);
  std::vector<const MappedValue*> set;
  for (const std::string& setting : cl.settings) {
    const std::string option = "--set " + setting;
    // Splits at the first '=', so "a=b=c" is the name "a" with the text "b=c", which is left to
    // the encoder to judge.
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos) throw desk::Failure::Usage(option + ": expected NAME=VALUE");
    const std::string name = setting.substr(0, equals);
    const MappedValue* value = FindValue(map, name);
    if (value == nullptr) {
      throw desk::Failure::Usage(option + ": the map " + cl.map_file + " has no value '" + name +
                                 "'");
    }
    CheckNotCounted(*value, counted, option);
    for (const MappedValue* earlier : set) {
      // Setting the same value twice is allowed, and the later one overwrites the earlier. Two
      // different values on a common register are refused, because the second would alter what the
      // first reads as. Comparing pointers works because both come from the same map.
      if (earlier != value && ShareRegisters(*earlier, *value)) {
        throw desk::Failure::Usage(option + ": '" + earlier->name + "' and '" + name +
                                   "' share a register; set one of them");
      }
    }
    set.push_back(value);
    try {
      for (const fieldunitserver::RegisterWrite& write :
           EncodeInUnits(*value, setting.substr(equals + 1))) {
        // The index is in range as long as the map keeps to the register_count it was loaded with,
        // since Initial supplies at least that many entries.
        initial[static_cast<std::size_t>(write.address)] = write.value;
      }
    } catch (const desk::Failure& e) {
      throw desk::Failure::Usage(option + ": " + e.what());
    }
  }
  cl.server.initial = std::move(initial);
}

}  // namespace

void ApplyUnitValues(CommandLine& cl) {
  if (cl.map_file.empty()) return;
  const values::RegisterMapResult map =
      values::LoadRegisterMap(cl.map_file, cl.server.register_count);
  if (!map.ok) throw desk::Failure::Usage("--map: " + map.error);
  // With nothing counting, the set is empty and CheckNotCounted lets every value pass.
  const std::set<int> counted = cl.server.changing
                                    ? fieldunitserver::CountedRegisters(cl.server.register_count)
                                    : std::set<int>();
  if (!cl.settings.empty()) ApplySettings(cl, map.map, counted);
  if (cl.scenario_file.empty()) return;
  try {
    cl.scenario = std::make_shared<const Scenario>(LoadScenario(cl.scenario_file, map.map));
  } catch (const desk::Failure& e) {
    throw desk::Failure::Usage(std::string("--scenario: ") + e.what());
  }
  for (const MappedValue& value : cl.scenario->values) {
    CheckNotCounted(value, counted, "--scenario " + cl.scenario_file);
  }
  // ScenarioPlayer's constructor throws std::invalid_argument for a loop of no length; testing
  // here turns that case into a usage error that names the option.
  if (cl.replay_loop && cl.scenario->Length() <= 0.0) {
    throw desk::Failure::Usage("--loop: the scenario " + cl.scenario_file +
                               " has one row at 0 s; a looped scenario needs a last row after it");
  }
}

}  // namespace fieldsim
