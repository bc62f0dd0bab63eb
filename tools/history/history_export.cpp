#include "tools/history/history_export.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "tools/history-file/history_reader.h"
#include "tools/history/csv.h"
#include "tools/history/device_name.h"
#include "tools/register-map/decode.h"
#include "tools/register-map/record_view.h"

namespace history {

namespace {

// The columns: the registers of the records exported (`registers` of
// them), or the map's values.
std::string Header(const registermap::RegisterMap* map, int registers) {
  std::string header = "time,device,data_id";
  if (map == nullptr) {
    for (int n = 0; n < registers; ++n) header += ",reg_" + std::to_string(n);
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
    row.reserve(row.size() + 6 * static_cast<std::size_t>(record.Registers()) + 1);
    char number[8];
    for (int n = 0; n < record.Registers(); ++n) {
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
  const std::unique_ptr<historyfile::HistoryReader> reader =
      historyfile::HistoryReader::Open(line.file, error);
  if (!reader) {
    err << "meltrix7c-history: " << error << '\n';
    return 2;
  }
  // The columns follow the first record of the device(s) exported; a record
  // of another register count would not fit them.
  std::optional<int> registers;
  std::size_t skipped = 0;
  std::size_t unfit = 0;
  const auto begin = [&](int count) {
    registers = count;
    out << Header(map, count) << '\n';
  };
  for (historyfile::HistoryReader::Frame frame; reader->Next(frame) && out;) {
    if (!frame.content) {
      err << "meltrix7c-history: warning: " << frame.warning << '\n';
      ++skipped;
      continue;
    }
    const std::string device = DeviceName(*frame.content);
    if (line.device && *line.device != device) continue;
    const auto record = registermap::RecordView::Of(frame.content->record, frame.content->length);
    const int count = record ? record->Registers() : -1;
    if (!registers && record) {
      const registermap::MappedValue* beyond =
          map != nullptr ? registermap::FirstValueBeyond(*map, count) : nullptr;
      if (beyond != nullptr) {
        err << "meltrix7c-history: " << line.map << ": the value '" << beyond->name << "' (line "
            << beyond->line << ") lies beyond the " << count << " registers of device " << device
            << "'s records\n";
        return 2;
      }
      begin(count);
    }
    if (!record || count != *registers) {
      err << "meltrix7c-history: warning: " << line.file << ": record " << frame.number
          << " (at byte " << frame.offset << ") of device " << device << " has "
          << frame.content->length << " bytes, "
          << (record ? std::to_string(count) + " registers, not the " + std::to_string(*registers) +
                           " of the first; export it with --device"
                     : std::string("which hold no registers"))
          << '\n';
      ++unfit;
      continue;
    }
    const boost::posix_time::ptime stamp = record->Stamp();
    if (Wanted(line, device, stamp)) {
      out << Row(device, *record, stamp, map);
    }
  }
  if (!registers) begin(0);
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
  if (unfit != 0) {
    err << "meltrix7c-history: " << unfit << (unfit == 1 ? " record does" : " records do")
        << " not fit the columns and " << (unfit == 1 ? "is" : "are") << " not exported\n";
    return 1;
  }
  return 0;
}

}  // namespace history
