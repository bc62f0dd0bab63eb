/*
 * Judges the bytes of one record and answers with the failure to end the run with, or with nothing
 * when the record will do. Both checks lay a RecordView over the bytes and take an empty view to
 * mean a wrong layout; neither keeps state nor changes the record. A bad record gives kExitFailed,
 * while a map asking for registers the record lacks gives kExitUsage.
 */
#include "tools/runner/record_check.h"

#include "tools/desk/exit_status.h"
#include "tools/desk/program_output.h"
#include "tools/history-file/frame_codec.h"
#include "tools/register-map/record_view.h"

namespace runner {

namespace {

std::string Who(const std::string& where, int index, const std::vector<unsigned char>& record) {
  return where + desk::DeviceLabel(index) + ": a record of " + std::to_string(record.size()) +
         " bytes";
}

// Begins with a space and ends in "so " because it stands between Who's text and a clause naming
// the consequence.
constexpr const char* kNotLaidOut =
    " is not laid out as a data id, 16-bit registers and a 7-byte time stamp, so ";

}  // namespace

std::optional<desk::Failure> ShowFailure(int index, const std::vector<unsigned char>& record,
                                         const values::RegisterMap* map) {
  const auto view = registermap::RecordView::Of(record.data(), record.size());
  if (!view) {
    return desk::Failure(desk::kExitFailed,
                         Who("", index, record) + kNotLaidOut + "it cannot be shown");
  }
  // The map is optional and is dereferenced only below this line.
  if (map == nullptr) return std::nullopt;
  const values::MappedValue* beyond = values::FirstValueBeyond(*map, view->Registers());
  if (beyond == nullptr) return std::nullopt;
  return desk::Failure(desk::kExitUsage,
                       map->name + ":" + std::to_string(beyond->register_line) +
                           ": the register map's value '" + beyond->name + "' lies beyond the " +
                           std::to_string(view->Registers()) + " registers of device " +
                           std::to_string(index) + "'s record");
}

std::optional<desk::Failure> StoreFailure(const std::string& path, int index,
                                          const std::vector<unsigned char>& record) {
  // A record the history names its file.
  const std::string who = Who(path + ": ", index, record);
  // Size is tested before layout, so a record that fails both is reported for its size.
  if (!historyfile::Storable(record.size())) {
    return desk::Failure(desk::kExitFailed,
                         who + " cannot be stored in the history (a frame holds 1 to " +
                             std::to_string(historyfile::kMaxRecordSize) + " bytes)");
  }
  if (!registermap::RecordView::Of(record.data(), record.size())) {
    return desk::Failure(desk::kExitFailed,
                         who + kNotLaidOut + "its history could not be checked or exported");
  }
  return std::nullopt;
}

}  // namespace runner
