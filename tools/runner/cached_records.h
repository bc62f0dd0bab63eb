#pragma once

#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/runner/history_scan.h"

namespace runner {

struct CachedRecords {
  std::map<int, std::vector<unsigned char>> by_index;  // the record for each device
  std::vector<std::string> warnings;                   // each begins with the file name
};

// The record each configured device gets through LoadFromCache: the newest
// one in the history that the same device saved, found by its device key.
// A frame of an earlier version names only a position; its record goes to
// the device at that position only when it carries that device's data id.
// A record whose data id is not the device's is never handed over.
CachedRecords ChooseCachedRecords(const HistoryScan& scan, const std::vector<Json::Value>& devices,
                                  const std::string& name);

}  // namespace runner
