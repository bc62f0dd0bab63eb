/*
 * Turns the frames of a history file into CSV rows in a single pass. ExportHistory feeds frames to
 * an Exporter, whose Add skips, rejects or writes them, and whose Finish settles the exit status
 * from the counts kept on the way. The header waits for the first usable record, since its
 * register count fixes the columns. Rows go straight to the stream, so a problem found late leaves
 * the earlier rows in place.
 */
#include "tools/history/history_export.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "tools/desk/csv.h"
#include "tools/desk/failure.h"
#include "tools/desk/terminal_text.h"
#include "tools/history-file/device_name.h"
#include "tools/history-file/history_reader.h"
#include "tools/history/output.h"
#include "tools/register-map/record_view.h"
#include "tools/register-map/value_text.h"

namespace history {

namespace {

// The columns: the registers of the records exported (`registers` of
// them), or the map's values.
std::string Header(const values::RegisterMap* map, int registers) {
  std::string header;
  for (const std::string_view column : values::kFixedColumns) {
    header += (header.empty() ? "" : ",") + std::string(column);
  }
  if (map == nullptr) {
    for (int n = 0; n < registers; ++n) header += ",reg_" + std::to_string(n);
    return header;
  }
  // A unit is the map's free text: shown, so that a CSV shown on a terminal
  // obeys nothing in it.
  for (const values::MappedValue& value : map->values) {
    const std::string unit = desk::ShownText(value.unit);
    // Name and unit are joined before quoting, so a comma in the unit stays inside one field.
    header += ',' + desk::CsvField(unit.empty() ? value.name : value.name + " (" + unit + ")");
  }
  return header;
}

// Both bounds are inclusive. A record without a time stamp passes when no bound is given and fails
// as soon as one is, so its special value does not reach the comparisons.
bool Wanted(const CommandLine& line, const std::string& device,
            const boost::posix_time::ptime& stamp) {
  if (line.device && *line.device != device) return false;
  if ((line.from || line.to) && stamp.is_special()) return false;
  if (line.from && stamp < *line.from) return false;
  if (line.to && stamp > *line.to) return false;
  return true;
}

std::string Row(const std::string& device, const registermap::RecordView& record,
                const boost::posix_time::ptime& stamp, const values::RegisterMap* map) {
  std::string row =
      registermap::IsoTime(stamp) + ',' + device + ',' + std::to_string(record.DataId());
  if (map == nullptr) {
    // Six bytes a register: a comma and up to five digits, as in ",65535".
    row.reserve(row.size() + 6 * static_cast<std::size_t>(record.Registers()) + 1);
    char number[8];
    for (int n = 0; n < record.Registers(); ++n) {
      const auto [end, ec] = std::to_chars(number, number + sizeof(number), record.Register(n));
      row += ',';
      row.append(number, end);
    }
  } else {
    for (const values::MappedValue& value : map->values) {
      row += ',' + registermap::ValueText(value, record).value_or("");
    }
  }
  row += desk::kCsvRowEnd;
  return row;
}

// One export, frame by frame: the columns follow the first record of the
// device(s) exported, and a record of another register count does not fit
// them.
class Exporter {
 public:
  Exporter(const CommandLine& line, const values::RegisterMap* map, std::ostream& out,
           std::ostream& err)
      : line_(line), map_(map), out_(out), err_(err) {}

  // Throws when the export cannot go on: a map value past the records.
  void Add(const historyfile::HistoryReader::Frame& frame) {
    // Without content the device is unknown, so a damaged frame is counted even when --device asks
    // for one device.
    if (!frame.content) {
      kOutput.PrintWarning(err_, frame.warning);
      ++skipped_;
      return;
    }
    const std::string device = historyfile::DeviceName(*frame.content);
    if (line_.device && *line_.device != device) return;
    // Set before the time range is looked at: a device whose records all lie outside it still
    // counts as found.
    device_seen_ = true;
    const auto record = registermap::RecordView::Of(frame.content->record, frame.content->length);
    // Other devices have been passed over by now, so the columns follow the first record of the
    // right device, even one the time range then drops.
    if (!registers_ && record) Begin(record->Registers(), device);
    // Without a record view the first test decides, and registers_, possibly still empty, is not
    // read. If the first record has 100 registers, one of 120 goes to Unfit, whatever its time
    // stamp.
    if (!record || record->Registers() != *registers_) {
      Unfit(frame, record ? record->Registers() : -1, device);
      return;
    }
    const boost::posix_time::ptime stamp = record->Stamp();
    if (Wanted(line_, device, stamp)) out_ << Row(device, *record, stamp, map_);
  }

  int Finish(const historyfile::HistoryReader& reader) {
    // No record set the columns, so an empty export gets its header here. The empty device name
    // keeps Begin from rejecting a map whose values lie beyond 0 registers.
    if (!registers_) Begin(0, {});
    // Flushed before the test, so that a write failure held back by buffering shows in the
    // stream's state.
    out_.flush();
    if (!out_) {
      throw desk::Failure(desk::kExitFailed,
                          (line_.output.empty() ? std::string("standard output") : line_.output) +
                              ": cannot write the export");
    }
    // A read error ends the export where it happened: the records before it
    // are exported.
    if (!reader.error().empty()) {
      kOutput.PrintMessage(err_, reader.error());
      return desk::kExitFailed;
    }
    if (skipped_ != 0) {
      kOutput.PrintWarning(err_, std::to_string(skipped_) +
                                     (skipped_ == 1 ? " damaged frame" : " damaged frames") +
                                     " skipped");
    }
    if (unfit_ != 0) {
      kOutput.PrintMessage(
          err_, std::to_string(unfit_) + (unfit_ == 1 ? " record does" : " records do") +
                    " not fit the columns and " + (unfit_ == 1 ? "is" : "are") + " not exported");
      return desk::kExitFailed;
    }
    // An empty export of a device that is not in the file is no success:
    // the name is likely mistyped.
    if (line_.device && !device_seen_) {
      kOutput.PrintWarning(err_, line_.file + ": no record of " + desk::DeviceLabel(*line_.device) +
                                     " (check lists the devices)");
      return desk::kExitFailed;
    }
    return desk::kExitOk;
  }

 private:
  void Begin(int count, const std::string& device) {
    const values::MappedValue* beyond =
        map_ != nullptr ? values::FirstValueBeyond(*map_, count) : nullptr;
    // Thrown before the header goes out, so a map that does not suit the records yields no
    // columns.
    if (beyond != nullptr && !device.empty()) {
      throw desk::Failure(desk::kExitUsage, line_.map + ": the value '" + beyond->name +
                                                "' (line " + std::to_string(beyond->register_line) +
                                                ") lies beyond the " + std::to_string(count) +
                                                " registers of " + desk::DeviceLabel(device) +
                                                "'s records");
    }
    registers_ = count;
    out_ << Header(map_, count) << desk::kCsvRowEnd;
  }

  // A count of -1 stands for bytes that gave no record view; registers_ may then be unset, and is
  // read only for a count from 0 up.
  void Unfit(const historyfile::HistoryReader::Frame& frame, int count, const std::string& device) {
    kOutput.PrintWarning(
        err_,
        line_.file + ": record " + std::to_string(frame.number) + " (at byte " +
            std::to_string(frame.offset) + ") of " + desk::DeviceLabel(device) + " has " +
            std::to_string(frame.content->length) + " bytes, " +
            (count >= 0 ? std::to_string(count) + " registers, not the " +
                              std::to_string(*registers_) + " of the first; export it with --device"
                        : std::string("which hold no registers")));
    ++unfit_;
  }

  const CommandLine& line_;
  const values::RegisterMap* const map_;
  std::ostream& out_;
  std::ostream& err_;
  std::optional<int> registers_;  // the columns' register count, once known
  std::size_t skipped_ = 0;
  std::size_t unfit_ = 0;
  bool device_seen_ = false;  // a frame of the --device
};

}  // namespace

int ExportHistory(const CommandLine& line, const values::RegisterMap* map, std::ostream& out,
                  std::ostream& err) {
  // Opened before the exporter writes anything, so a file refused here leaves the output without a
  // header.
  const std::unique_ptr<historyfile::HistoryReader> reader =
      historyfile::HistoryReader::Open(line.file);
  Exporter exporter(line, map, out, err);
  // Ends early once the output fails; Finish then throws for it.
  for (historyfile::HistoryReader::Frame frame; reader->Next(frame) && out;) {
    exporter.Add(frame);
  }
  return exporter.Finish(*reader);
}

}  // namespace history
