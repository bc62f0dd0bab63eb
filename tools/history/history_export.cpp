#include "tools/history/history_export.h"

#include <charconv>
#include <memory>
#include <string>

#include "tools/history/csv.h"
#include "tools/history/device_name.h"
#include "tools/host-runner/history.h"
#include "tools/register-map/decode.h"
#include "tools/register-map/record_view.h"

namespace history {

namespace {

static_assert(runner::kHistoryRecordSize == registermap::kRecordSize,
              "history frames carry whole records");

std::string Header(const registermap::RegisterMap* map) {
  std::string header = "time,device,data_id";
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
  row += '\n';
  return row;
}

}  // namespace

int ExportHistory(const CommandLine& line, const registermap::RegisterMap* map, std::ostream& out,
                  std::ostream& err) {
  std::string error;
  const std::unique_ptr<runner::HistoryReader> reader =
      runner::HistoryReader::Open(line.file, error);
  if (!reader) {
    err << "meltrix7c-history: " << error << '\n';
    return 2;
  }
  out << Header(map) << '\n';
  std::size_t skipped = 0;
  for (runner::HistoryReader::Frame frame; reader->Next(frame) && out;) {
    if (!frame.content) {
      err << "meltrix7c-history: warning: " << frame.warning << '\n';
      ++skipped;
      continue;
    }
    const auto record =
        registermap::RecordView::Of(frame.content->record, runner::kHistoryRecordSize);
    const boost::posix_time::ptime stamp = record->Stamp();
    const std::string device = DeviceName(*frame.content);
    if (Wanted(line, device, stamp)) {
      out << Row(device, *record, stamp, map);
    }
  }
  out.flush();
  if (!out) {
    err << "meltrix7c-history: "
        << (line.output.empty() ? std::string("standard output") : line.output)
        << ": cannot write the export\n";
    return 1;
  }
  if (!reader->error().empty()) {
    err << "meltrix7c-history: " << reader->error() << '\n';
    return 1;
  }
  if (skipped != 0) {
    err << "meltrix7c-history: warning: " << skipped
        << (skipped == 1 ? " damaged frame" : " damaged frames") << " skipped\n";
  }
  return 0;
}

}  // namespace history
