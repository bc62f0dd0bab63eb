#include "tools/history/history_import.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/endian/conversion.hpp>

#include "tools/desk/failure.h"
#include "tools/desk/output_file.h"
#include "tools/desk/regular_file.h"
#include "tools/desk/shipped_type.h"
#include "tools/desk/terminal_text.h"
#include "tools/desk/write_all.h"
#include "tools/history-file/device_name.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history/csv_reader.h"
#include "tools/history/output.h"
#include "tools/register-map/record_layout.h"
#include "tools/register-map/value_encoding.h"

namespace history {

namespace {

using registermap::RecordLayout;
using values::MappedValue;

// Frames are gathered to about this many bytes before a write, so that each row does not cost a
// system call.
constexpr std::size_t kWriteChunk = 1U << 20U;

// With a map, records hold as many registers as those of the device type the
// tools load by default unless --registers says otherwise: a map alone does
// not tell how long its type's record is.
constexpr int kDefaultRegisters = desk::kShippedRegisterCount;

// The most registers a record that one frame holds can have.
constexpr int kMostRegisters = RecordLayout::RegisterCountOf(historyfile::kMaxRecordSize);
static_assert(RecordLayout::kMinSize + 2 * kMostRegisters == historyfile::kMaxRecordSize,
              "the largest record fits a frame to the byte");

// Where the registers per record come from, as the summary and the
// messages say it.
std::string RegistersSource(const CommandLine& line, const values::RegisterMap* map) {
  if (line.registers) return "as --registers gives";
  if (map != nullptr) {
    return "the default with --map, meltrix7c_1's; --registers N for another device type";
  }
  return "the highest reg_N column + 1; --registers N for more";
}

std::string RecordShape(int registers) {
  return std::to_string(registers) + (registers == 1 ? " register (" : " registers (") +
         std::to_string(RecordLayout::kMinSize + 2 * static_cast<std::size_t>(registers)) +
         " bytes)";
}

// What each column of the CSV holds.
struct Columns {
  // The header's width, which each row must match.
  std::size_t count = 0;
  std::optional<std::size_t> time;
  std::optional<std::size_t> device;
  std::optional<std::size_t> data_id;
  std::vector<std::pair<std::size_t, const MappedValue*>> values;  // with a map
  std::vector<std::pair<std::size_t, int>> registers;              // without: reg_N
  int register_count = 0;
};

// Fails with the reason.
struct Failure {
  std::string text;
};

std::optional<int> RegisterColumn(const std::string& name) {
  const std::string prefix = "reg_";
  // At most five characters may follow the prefix, so the number fits an int with room to spare.
  if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 5)
    return std::nullopt;
  int n = 0;
  const char* begin = name.data() + prefix.size();
  const char* end = name.data() + name.size();
  const auto [stop, ec] = std::from_chars(begin, end, n);
  // The number must take up the rest of the name: reg_7a stops at the letter and is refused, and
  // so is reg_07 for its leading zero, while reg_0 passes.
  if (ec != std::errc() || stop != end || (*begin == '0' && end - begin > 1)) return std::nullopt;
  return n;
}

const MappedValue* MapColumn(const values::RegisterMap& map, const std::string& name) {
  for (const MappedValue& value : map.values) {
    if (name == value.name) return &value;
    // Export writes a unit shown (its control characters escaped): that
    // form and the unit as the map holds it name the same column.
    if (value.unit.empty()) continue;
    if (name == value.name + " (" + desk::ShownText(value.unit) + ")" ||
        name == value.name + " (" + value.unit + ")") {
      return &value;
    }
  }
  return nullptr;
}

// A CSV that cannot be imported as it is: an input the user gave.
[[noreturn]] void Refuse(const std::string& why) { throw desk::Failure(desk::kExitUsage, why); }

bool TakeFixed(const std::string& name, std::size_t at, Columns& columns) {
  for (const auto& [fixed, slot] :
       {std::make_pair("time", &columns.time), std::make_pair("device", &columns.device),
        std::make_pair("data_id", &columns.data_id)}) {
    if (name != fixed) continue;
    // The optional itself marks a column as seen, so a first one at position 0 is noticed too.
    if (*slot) Refuse("the column '" + name + "' comes twice");
    *slot = at;
    return true;
  }
  return false;
}

// A column of a map's value.
void TakeValue(const values::RegisterMap& map, const std::string& name, std::size_t at,
               Columns& columns) {
  const MappedValue* value = MapColumn(map, name);
  if (value == nullptr) Refuse("the column '" + name + "' is no value of the map");
  for (const auto& [other, known] : columns.values) {
    if (known == value) Refuse("the column '" + name + "' comes twice");
  }
  columns.values.emplace_back(at, value);
}

// A column of a register, reg_N.
void TakeRegister(const std::string& name, std::size_t at, Columns& columns,
                  std::vector<bool>& taken) {
  const std::optional<int> n = RegisterColumn(name);
  if (!n) {
    Refuse("the column '" + name + "' is no register (reg_0, reg_1, ...; --map for named values)");
  }
  const auto index = static_cast<std::size_t>(*n);
  // Grows just far enough for the highest register named, and ReadHeader relies on this: the size
  // less one is that register.
  if (taken.size() <= index) taken.resize(index + 1);
  if (taken[index]) Refuse("the column '" + name + "' comes twice");
  taken[index] = true;
  columns.registers.emplace_back(at, *n);
}

// What the columns leave open: those the command line must give, and the
// registers per record. Of several problems, the one named is the last
// in the order of the checks that a user meets them in: the registers,
// then the columns from the last to the first.
void Complete(const CommandLine& line, const values::RegisterMap* map, int highest,
              Columns& columns) {
  const int wanted = map != nullptr ? kDefaultRegisters : highest + 1;
  columns.register_count = line.registers.value_or(wanted);
  if (columns.register_count < 1) Refuse("the CSV has no register column");
  // A longer record would not fit its frame's 16-bit length.
  if (columns.register_count > kMostRegisters) {
    Refuse("the column 'reg_" + std::to_string(highest) + "' needs records of " +
           RecordShape(columns.register_count) + ", more than the " +
           std::to_string(historyfile::kMaxRecordSize) + " bytes a history frame holds (" +
           std::to_string(kMostRegisters) + " registers at most)");
  }
  if (map == nullptr && highest >= columns.register_count) {
    Refuse("the column 'reg_" + std::to_string(highest) + "' lies beyond the " +
           std::to_string(columns.register_count) + " registers of --registers");
  }
  if (!columns.data_id && !line.data_id) Refuse("the CSV has no column 'data_id'; give --data-id");
  if (!columns.device && !line.device) Refuse("the CSV has no column 'device'; give --device");
  if (!columns.time) Refuse("the CSV has no column 'time'");
}

// The header's columns; throws when the CSV cannot be imported by them.
Columns ReadHeader(const std::vector<std::string>& header, const CommandLine& line,
                   const values::RegisterMap* map) {
  Columns columns;
  columns.count = header.size();
  std::vector<bool> taken;
  for (std::size_t at = 0; at < header.size(); ++at) {
    const std::string& name = header[at];
    if (TakeFixed(name, at, columns)) continue;
    if (map != nullptr) {
      TakeValue(*map, name, at, columns);
    } else {
      TakeRegister(name, at, columns, taken);
    }
  }
  Complete(line, map, static_cast<int>(taken.size()) - 1, columns);
  return columns;
}

void StoreStamp(const boost::posix_time::ptime& time, std::vector<unsigned char>& record) {
  // The stamp is the tail of the record, whatever the number of registers, so the record must
  // already have its full size.
  unsigned char* stamp = record.data() + record.size() - RecordLayout::kStampSize;
  if (time.is_special()) return;  // an empty time: a stamp of zeros, which names no time
  const auto day = time.date();
  const auto clock = time.time_of_day();
  // The year takes two bytes, low byte first, and the other parts one each: 2026-12-18T19:52:29
  // becomes EA 07 0C 12 13 34 1D.
  boost::endian::store_little_u16(stamp, static_cast<std::uint16_t>(day.year()));
  stamp[2] = static_cast<unsigned char>(day.month().as_number());
  stamp[3] = static_cast<unsigned char>(day.day());
  stamp[4] = static_cast<unsigned char>(clock.hours());
  stamp[5] = static_cast<unsigned char>(clock.minutes());
  stamp[6] = static_cast<unsigned char>(clock.seconds());
}

// One row's record and device key; a row that cannot be imported throws,
// naming the column at fault.
class RowEncoder {
 public:
  // The columns, the command line and the header are held by reference and must live as long as
  // the encoder.
  RowEncoder(const Columns& columns, const CommandLine& line,
             const std::vector<std::string>& header)
      : columns_(columns), line_(line), header_(header) {}

  // The row's device key; `record` gets its bytes.
  std::uint32_t Encode(const std::vector<std::string>& row, std::vector<unsigned char>& record) {
    // Has to come first: the steps below index the row by the header's positions without checking
    // its size.
    if (row.size() != columns_.count) {
      Refuse(std::to_string(row.size()) + " fields, not the " + std::to_string(columns_.count) +
             " of the header");
    }
    // The caller reuses the buffer, so it is cleared for each row; otherwise registers without a
    // column would keep the previous row's bytes. Each register adds two bytes, 364 for 182 of
    // them.
    record.assign(RecordLayout::kMinSize + 2 * static_cast<std::size_t>(columns_.register_count),
                  0);
    Time(row, record);
    const std::uint32_t key = Key(row);
    DataId(row, record);
    Values(row, record);
    return key;
  }

 private:
  [[noreturn]] void Fail(std::size_t at, const std::string& what) const {
    Refuse("column '" + header_[at] + "': " + what);
  }

  void Time(const std::vector<std::string>& row, std::vector<unsigned char>& record) const {
    const std::string& text = row[*columns_.time];
    // An empty time is allowed and leaves the zeros that Encode put there.
    if (text.empty()) return;
    const std::optional<boost::posix_time::ptime> time = ParseTime(text, false);
    // ParseTime also takes a day alone, as its first second. The length of 19 demands a full date
    // and time, so 2026-12-18 is refused and not read as midnight.
    if (!time || text.size() != 19) {
      Fail(*columns_.time, "'" + text + "' is not a time like 2026-12-18T19:52:00");
    }
    StoreStamp(*time, record);
  }

  std::uint32_t Key(const std::vector<std::string>& row) const {
    const std::optional<std::string> name =
        line_.device ? line_.device : historyfile::NormalDeviceName(row[*columns_.device]);
    if (!name || name->rfind("0x", 0) != 0) {
      Fail(*columns_.device,
           "'" + row[*columns_.device] +
               "' is no device key such as 0x1a2b3c4d (give --device for a history of one device)");
    }
    return static_cast<std::uint32_t>(std::stoul(name->substr(2), nullptr, 16));
  }

  void DataId(const std::vector<std::string>& row, std::vector<unsigned char>& record) const {
    std::uint32_t id = line_.data_id.value_or(0);
    // An id from the command line goes into each record, even if the CSV has a data_id column.
    if (!line_.data_id) {
      const std::string& text = row[*columns_.data_id];
      const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
      // The whole field must be one number that fits: 4294967296 overflows, "-1" has a sign that
      // an unsigned type does not take, and "12 " leaves a space over.
      if (text.empty() || ec != std::errc() || stop != text.data() + text.size()) {
        Fail(*columns_.data_id, "'" + text + "' is no data id (0 to 4294967295)");
      }
    }
    boost::endian::store_little_u32(record.data() + RecordLayout::kDataIdOffset, id);
  }

  void Values(const std::vector<std::string>& row, std::vector<unsigned char>& record) const {
    for (const auto& [at, n] : columns_.registers) {
      const std::string& text = row[at];
      std::uint16_t raw = 0;
      const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), raw);
      if (text.empty() || ec != std::errc() || stop != text.data() + text.size()) {
        Fail(at, "'" + text + "' is no register value (0 to 65535)");
      }
      boost::endian::store_little_u16(record.data() + RecordLayout::RegisterOffset(n), raw);
    }
    for (const auto& [at, value] : columns_.values) {
      try {
        registermap::EncodeValue(*value, row[at], record.data(), record.size());
      } catch (const desk::Failure& e) {
        Fail(at, e.what());
      }
    }
  }

  const Columns& columns_;
  const CommandLine& line_;
  const std::vector<std::string>& header_;
};

// The map's values must each have registers of their own within the
// records, or no record can hold them all.
std::string MapProblem(const values::RegisterMap& map, const CommandLine& line) {
  const registermap::SharedRegister shared = registermap::FirstSharedRegister(map);
  if (shared.first != nullptr) {
    return line.map + ": the values '" + shared.first->name + "' and '" + shared.second->name +
           "' share register " + std::to_string(shared.register_number) +
           ", so a record cannot be built from both";
  }
  const int count = line.registers.value_or(kDefaultRegisters);
  const MappedValue* beyond = values::FirstValueBeyond(map, count);
  if (beyond == nullptr) return {};
  const std::string records =
      ": the records hold " + RecordShape(count) + ", " + RegistersSource(line, &map);
  // Read again against the records' count, the parser names the line of
  // the value's register as the plug-in does.
  const values::RegisterMapResult bounded = values::LoadRegisterMap(line.map, count);
  if (!bounded.ok) return bounded.error + records;
  return line.map + ":" + std::to_string(beyond->line) + ": the value '" + beyond->name +
         "' lies beyond the registers of the records" + records;
}

}  // namespace

namespace {

// The rows as frames into the output, put in place once all are written;
// throws when not all can be, and then nothing is.
std::size_t WriteRecords(const CommandLine& line, CsvReader& reader, RowEncoder& encoder,
                         desk::OutputFile& output) {
  std::vector<std::string> row;
  std::vector<unsigned char> record;
  std::string frames;
  std::size_t rows = 0;
  bool written = true;
  const auto flush = [&]() {
    written = written && desk::WriteAll(output.Fd(), frames) == frames.size();
    frames.clear();
    return written;
  };
  while (written && reader.Next(row)) {
    std::uint32_t key = 0;
    try {
      key = encoder.Encode(row, record);
    } catch (const desk::Failure& e) {
      throw desk::Failure(e.Status(), line.file + ":" + std::to_string(reader.Line()) + ": " +
                                          e.what() + "; nothing is written");
    }
    const std::vector<unsigned char> frame =
        historyfile::EncodeFrame(key, record.data(), record.size());
    frames.append(frame.begin(), frame.end());
    ++rows;
    if (frames.size() >= kWriteChunk) flush();
  }
  if (!reader.error().empty()) {
    throw desk::Failure(reader.ReadFailed() ? desk::kExitFailed : desk::kExitUsage,
                        line.file + ": " + reader.error() + "; nothing is written");
  }
  if (rows == 0) {
    throw desk::Failure(desk::kExitFailed,
                        line.file + ": the CSV has a header but no row; nothing is written");
  }
  if (!flush()) {
    throw desk::Failure(desk::kExitFailed, line.output + ": cannot be written; nothing is written");
  }
  try {
    output.Commit();
  } catch (const desk::Failure& e) {
    throw desk::Failure(desk::kExitFailed, std::string(e.what()) + "; nothing is written");
  }
  return rows;
}

}  // namespace

void ImportHistory(const CommandLine& line, const values::RegisterMap* map, std::ostream& out) {
  if (map != nullptr) {
    const std::string problem = MapProblem(*map, line);
    if (!problem.empty()) throw desk::Failure(desk::kExitUsage, problem);
  }
  desk::OpenedFile input = desk::OpenRegularFile(line.file);
  if (input.status != desk::FileStatus::kOk) {
    throw desk::Failure(desk::kExitUsage, desk::FileReadError(line.file, input.status, input.error,
                                                              {"the CSV", "a CSV"}, 0));
  }
  CsvReader reader(input.fd.get());
  std::vector<std::string> header;
  if (!reader.Next(header)) {
    throw desk::Failure(
        reader.ReadFailed() ? desk::kExitFailed : desk::kExitUsage,
        line.file + ": " + (reader.error().empty() ? "is empty: no header" : reader.error()));
  }
  Columns columns;
  try {
    columns = ReadHeader(header, line, map);
  } catch (const desk::Failure& e) {
    throw desk::Failure(e.Status(), line.file + ": " + e.what());
  }
  desk::OutputFile output = desk::OutputFile::Open(line.output);
  RowEncoder encoder(columns, line, header);
  const std::size_t rows = WriteRecords(line, reader, encoder, output);
  out << line.output << ": " << rows << (rows == 1 ? " record of " : " records of ")
      << RecordShape(columns.register_count) << ", " << RegistersSource(line, map) << '\n';
}

}  // namespace history
