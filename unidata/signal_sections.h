#pragma once

// The two sections of the signal file that the settings load into tables.

#include <map>
#include <string>
#include <utility>

#include <boost/property_tree/ptree.hpp>

namespace unidata {

// "[AI]" lines "key=id,name", split at the first comma; without one the
// whole value is both. Throws the property tree's bad-path error when there
// is no such section.
void LoadAiSection(const boost::property_tree::ptree& tree,
                   std::map<std::string, std::pair<std::string, std::string>>& ai);

// "[ALARM]" lines "key=text[,more]": only the text before the first comma is
// kept. Throws the bad-path error when there is no such section.
void LoadAlarmSection(const boost::property_tree::ptree& tree,
                      std::map<std::string, std::string>& alarms);

}  // namespace unidata
