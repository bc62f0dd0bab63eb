/*
 * Copies two sections into the caller's maps, overwriting keys that recur and keeping entries the
 * tree does not list.
 */
#include "unidata/signal_sections.h"

namespace unidata {

void LoadAiSection(const boost::property_tree::ptree& tree,
                   std::map<std::string, std::pair<std::string, std::string>>& ai) {
  for (const auto& line : tree.get_child("AI")) {
    const std::string& value = line.second.data();
    const std::string::size_type comma = value.find(',');
    if (comma == std::string::npos) {
      ai[line.first] = {value, value};
    } else {
      // "7,Volt,A" gives id "7" and name "Volt,A".
      ai[line.first] = {value.substr(0, comma), value.substr(comma + 1)};
    }
  }
}

void LoadAlarmSection(const boost::property_tree::ptree& tree,
                      std::map<std::string, std::string>& alarms) {
  for (const auto& line : tree.get_child("ALARM")) {
    const std::string& value = line.second.data();
    // Without a comma, find returns npos and substr keeps the whole value.
    alarms[line.first] = value.substr(0, value.find(','));
  }
}

}  // namespace unidata
