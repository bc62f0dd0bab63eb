/*
 * Tallies a history file in one pass. CheckHistory pulls frames from the reader, prints a line
 * through FrameLine for one without content, and adds the content of the others to the
 * DeviceRecords kept for that device. The totals and device lines follow once the reader stops,
 * because a tally is complete only then.
 */
#include "tools/history/history_check.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "tools/desk/failure.h"
#include "tools/history-file/device_name.h"
#include "tools/history/output.h"

#include "tools/history-file/history_reader.h"
#include "tools/register-map/record_view.h"

namespace history {

namespace {

struct DeviceRecords {
  std::string name;
  std::size_t count = 0;
  std::size_t without_stamp = 0;
  std::size_t length = 0;          // of its first record
  std::size_t other_lengths = 0;   // records of another length than the first
  boost::posix_time::ptime first;  // in file order
  boost::posix_time::ptime last;
  std::set<std::uint32_t> data_ids;  // that its records carry

  void Add(const historyfile::FrameContent& content) {
    if (name.empty()) name = historyfile::DeviceName(content);
    ++count;
    // Zero means no length is known yet, so the first record sets it and then matches itself in
    // the next test. Records of 100, 100 and 80 bytes give length 100 and other_lengths 1.
    if (length == 0) length = content.length;
    if (content.length != length) ++other_lengths;
    const auto record = registermap::RecordView::Of(content.record, content.length);
    if (record) data_ids.insert(record->DataId());
    // Content that yields no record view still counts as a record, and joins those without a
    // stamp.
    const boost::posix_time::ptime stamp =
        record ? record->Stamp() : boost::posix_time::not_a_date_time;
    if (stamp.is_special()) {
      ++without_stamp;
      return;
    }
    // Both are taken by position, not compared: after a clock was set back, last can be earlier
    // than first.
    if (first.is_special()) first = stamp;
    last = stamp;
  }

  // "device NAME: N records, first ..., last ..."
  std::string Line() const {
    std::string line = desk::DeviceLabel(name) + ": " + std::to_string(count) +
                       (count == 1 ? " record" : " records");
    // A type other than meltrix7c_1's is told by its record's size.
    if (length != historyfile::kFixedRecordSize || other_lengths != 0) {
      line += " of " + std::to_string(length) + " bytes";
      if (other_lengths != 0) line += " (" + std::to_string(other_lengths) + " of another size)";
    }
    if (!first.is_special()) {
      line += ", first " + registermap::IsoTime(first) + ", last " + registermap::IsoTime(last);
    }
    if (without_stamp != 0) line += ", " + std::to_string(without_stamp) + " without a time stamp";
    // The device's configured id, which tells the key's unit apart.
    std::string ids;
    for (const std::uint32_t id : data_ids) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    if (!ids.empty()) line += (data_ids.size() == 1 ? ", data id " : ", data ids ") + ids;
    return line;
  }
};

// "frame N at byte B: damaged", or torn with its size.
std::string FrameLine(const historyfile::HistoryReader::Frame& frame) {
  std::string line =
      "frame " + std::to_string(frame.number) + " at byte " + std::to_string(frame.offset) + ": ";
  if (frame.state != historyfile::HistoryReader::Frame::State::kTorn) return line + "damaged";
  // An expected size of 0 is left out: "torn (12 bytes)" against "torn (12 of 40 bytes)".
  return line + "torn (" + std::to_string(frame.size) +
         (frame.expected != 0 ? " of " + std::to_string(frame.expected) : "") + " bytes)";
}

}  // namespace

int CheckHistory(const std::string& path, std::ostream& out) {
  const std::unique_ptr<historyfile::HistoryReader> reader = historyfile::HistoryReader::Open(path);
  std::size_t frames = 0;
  std::size_t intact = 0;
  // Earlier frames' indexes first, then device keys, each in order.
  std::map<std::pair<bool, std::uint32_t>, DeviceRecords> devices;
  for (historyfile::HistoryReader::Frame frame; reader->Next(frame);) {
    ++frames;
    if (!frame.content) {
      out << FrameLine(frame) << '\n';
      continue;
    }
    ++intact;
    // A new key starts an empty tally. Keyed() is part of the map's key, so an index and a device
    // key of the same number stay apart.
    devices[{frame.content->Keyed(), frame.content->device}].Add(*frame.content);
  }
  out << path << ": " << frames << (frames == 1 ? " frame, " : " frames, ") << intact << " intact, "
      << frames - intact << " damaged\n";
  for (const auto& [id, device] : devices) out << device.Line() << '\n';
  out.flush();
  // Tested after the flush, so that what was read is reported before the exception leaves.
  if (!reader->error().empty()) throw desk::Failure(desk::kExitFailed, reader->error());
  // A file without frames compares 0 with 0 and passes.
  return frames == intact ? desk::kExitOk : desk::kExitFailed;
}

}  // namespace history
