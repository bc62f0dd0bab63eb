/*
 * Picks at most one saved record per configured device from a history scan and explains in
 * warnings what is left out. Each device has two candidates, one by its key and one by its
 * position; the newer must pass a size check and a data id check. Two final passes over the scan
 * report records that no configured device matches.
 */
#include "tools/runner/cached_records.h"

#include <set>

#include "tools/desk/program_output.h"
#include "tools/history-file/frame_codec.h"
#include "tools/register-map/record_layout.h"
#include "tools/runner/config.h"

namespace runner {

namespace {

// Null when absent; otherwise a pointer into the scan's own map, valid as long as the scan is.
const SavedRecord* Find(const std::map<std::uint32_t, SavedRecord>& records, std::uint32_t key) {
  const auto found = records.find(key);
  return found == records.end() ? nullptr : &found->second;
}

const SavedRecord* Find(const std::map<int, SavedRecord>& records, int index) {
  const auto found = records.find(index);
  return found == records.end() ? nullptr : &found->second;
}

}  // namespace

CachedRecords ChooseCachedRecords(const HistoryScan& scan, const std::vector<Json::Value>& devices,
                                  const std::string& name) {
  CachedRecords chosen;
  std::set<std::uint32_t> claimed;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const int index = static_cast<int>(i);
    const std::string identity = DeviceIdentity(devices[i]);
    const std::uint32_t key = historyfile::DeviceKey(identity);
    // Claimed before any check, so a device whose record is refused below is not counted among the
    // unconfigured ones.
    claimed.insert(key);
    const SavedRecord* own = Find(scan.by_key, key);
    const SavedRecord* positional = Find(scan.by_index, index);
    const SavedRecord* newest = own;
    // The higher frame number wins: own record at frame 40 and positional at 55 picks the
    // positional one, while a tie keeps the device's own. The loser is not tried again if the
    // winner is refused.
    if (positional != nullptr && (newest == nullptr || positional->frame > newest->frame)) {
      newest = positional;
    }
    // A device without any record is skipped without a warning.
    if (newest == nullptr) continue;

    // Must come before DataId, which reads from the record's bytes.
    if (!registermap::RecordLayout::Decodable(newest->record.size())) {
      chosen.warnings.push_back(name + ": the last record " +
                                (newest == own ? "of " + desk::DeviceLabel(index)
                                               : "at position " + std::to_string(index)) +
                                " has " + std::to_string(newest->record.size()) +
                                " bytes, which hold no data id and time stamp; not restored");
      continue;
    }
    const std::uint32_t data_id = devices[i]["data_id"].asUInt();
    const std::uint32_t saved_id = registermap::RecordLayout::DataId(newest->record.data());
    // A position says nothing about which device saved the record, so the data id inside it has to
    // agree with the configuration.
    if (saved_id != data_id) {
      chosen.warnings.push_back(name + ": the last record " +
                                (newest == own ? "of " + desk::DeviceLabel(index)
                                               : "at position " + std::to_string(index)) +
                                " carries data id " + std::to_string(saved_id) + ", but " +
                                desk::DeviceLabel(index) + " is " + identity + "; not restored");
      continue;
    }
    chosen.by_index[index] = newest->record;
  }

  // Counts device keys, not records: many frames of one unconfigured device add 1.
  std::size_t strangers = 0;
  for (const auto& entry : scan.by_key) strangers += claimed.count(entry.first) == 0 ? 1 : 0;
  if (strangers > 0) {
    chosen.warnings.push_back(name + ": records of " + std::to_string(strangers) +
                              " device(s) that are not configured are ignored");
  }
  for (const auto& entry : scan.by_index) {
    // With two devices configured, positions 0 and 1 pass and position 2 is reported.
    if (entry.first < 0 || static_cast<std::size_t>(entry.first) >= devices.size()) {
      chosen.warnings.push_back(name + ": records of " + desk::DeviceLabel(entry.first) +
                                " are ignored; " + std::to_string(devices.size()) +
                                " device(s) are configured");
    }
  }
  return chosen;
}

}  // namespace runner
