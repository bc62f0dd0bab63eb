#include "tools/history/history_export.h"

#include <charconv>
#include <memory>
#include <string>

#include "tools/history/csv.h"
#include "tools/history/device_name.h"
#include "tools/history/output.h"
#include "tools/host-runner/history.h"
#include "tools/register-map/decode.h"
#include "tools/register-map/record_view.h"

namespace history {

namespace {

static_assert(runner::kHistoryRecordSize == registermap::kRecordSize,
              "history frames carry whole records");

std::string Header(const registermap::RegisterMap* map) {
  std::string header;
  for (const std::string_view column : registermap::kFixedColumns) {
    header += (header.empty() ? "" : ",") + std::string(column);
  }
  if (map == nullptr) {
    for (int n = 0; n < registermap::kRegisterCount; ++n) header += ",reg_" + std::to_string(n);
    return header;
  }
  for (const registermap::MappedValue& value : map->values) {
    header +=
        ',' + CsvField(value.unit.empty() ? value.name : value.name + " (" + value.unit + ")");
  }
  return header;
}

bool Wanted(const CommandLine& line, const std::string& device,
            const boost::posix_time::ptime& stamp) {
  if (line.device && *line.device != device) return false;
  if ((line.from || line.to) && stamp.is_special()) return false;
  if (line.from && stamp < *line.from) return false;
  if (line.to && stamp > *line.to) return false;
  return true;
}

std::string Row(const std::string& device, const registermap::RecordView& record,
                const boost::posix_time::ptime& stamp, const registermap::RegisterMap* map) {
  std::string row =
      registermap::IsoTime(stamp) + ',' + device + ',' + std::to_string(record.DataId());
  if (map == nullptr) {
    row.reserve(row.size() + 6 * registermap::kRegisterCount + 1);
    char number[8];
    for (int n = 0; n < registermap::kRegisterCount; ++n) {
      const auto [end, ec] = std::to_chars(number, number + sizeof(number), record.Register(n));
      row += ',';
      row.append(number, end);
    }
  } else {
    for (const registermap::MappedValue& value : map->values) {
      row += ',' + registermap::ValueText(value, record).value_or("");
    }
  }
  row += kCsvRowEnd;
  return row;
}

}  // namespace

int ExportHistory(const CommandLine& line, const registermap::RegisterMap* map, std::ostream& out,
                  std::ostream& err) {
  std::string error;
  const std::unique_ptr<runner::HistoryReader> reader =
      runner::HistoryReader::Open(line.file, error);
  if (!reader) {
    kOutput.PrintMessage(err, error);
    return kExitUsage;
  }
  out << Header(map) << kCsvRowEnd;
  std::size_t skipped = 0;
  bool device_seen = false;  // a frame of the --device
  for (runner::HistoryReader::Frame frame; reader->Next(frame) && out;) {
    if (!frame.content) {
      kOutput.PrintWarning(err, frame.warning);
      ++skipped;
      continue;
    }
    const auto record =
        registermap::RecordView::Of(frame.content->record, runner::kHistoryRecordSize);
    const boost::posix_time::ptime stamp = record->Stamp();
    const std::string device = DeviceName(*frame.content);
    device_seen = device_seen || (line.device && *line.device == device);
    if (Wanted(line, device, stamp)) {
      out << Row(device, *record, stamp, map);
    }
  }
  out.flush();
  if (!out) {
    kOutput.PrintMessage(err, (line.output.empty() ? std::string("standard output") : line.output) +
                                  ": cannot write the export");
    return kExitIncomplete;
  }
  if (!reader->error().empty()) {
    kOutput.PrintMessage(err, reader->error());
    return kExitIncomplete;
  }
  if (skipped != 0) {
    kOutput.PrintWarning(err, std::to_string(skipped) +
                                  (skipped == 1 ? " damaged frame" : " damaged frames") +
                                  " skipped");
  }
  // An empty export of a device that is not in the file is no success: the
  // name is likely mistyped.
  if (line.device && !device_seen) {
    kOutput.PrintWarning(err, line.file + ": no record of " + desk::DeviceLabel(*line.device) +
                                  " (check lists the devices)");
    return kExitIncomplete;
  }
  return kExitOk;
}

}  // namespace history
