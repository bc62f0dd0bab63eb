#include "tools/history/history_check.h"

#include <map>
#include <utility>

#include "tools/history/device_name.h"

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
};

}  // namespace

int CheckHistory(const std::string& path, std::ostream& out, std::ostream& err) {
  std::string error;
  const std::unique_ptr<historyfile::HistoryReader> reader =
      historyfile::HistoryReader::Open(path, error);
  if (!reader) {
    err << "meltrix7c-history: " << error << '\n';
    return 2;
  }
  std::size_t frames = 0;
  std::size_t intact = 0;
  // Earlier frames' indexes first, then device keys, each in order.
  std::map<std::pair<bool, std::uint32_t>, DeviceRecords> devices;
  for (historyfile::HistoryReader::Frame frame; reader->Next(frame);) {
    ++frames;
    if (!frame.content) {
      out << "frame " << frame.number << " at byte " << frame.offset << ": "
          << (frame.state == historyfile::HistoryReader::Frame::State::kTorn
                  ? "torn (" + std::to_string(frame.size) +
                        (frame.expected != 0 ? " of " + std::to_string(frame.expected) : "") +
                        " bytes)"
                  : std::string("damaged"))
          << '\n';
      continue;
    }
    ++intact;
    DeviceRecords& device = devices[{frame.content->Keyed(), frame.content->device}];
    if (device.name.empty()) device.name = DeviceName(*frame.content);
    ++device.count;
    if (device.length == 0) device.length = frame.content->length;
    if (frame.content->length != device.length) ++device.other_lengths;
    const auto record = registermap::RecordView::Of(frame.content->record, frame.content->length);
    const boost::posix_time::ptime stamp =
        record ? record->Stamp() : boost::posix_time::not_a_date_time;
    if (stamp.is_special()) {
      ++device.without_stamp;
      continue;
    }
    if (device.first.is_special()) device.first = stamp;
    device.last = stamp;
  }
  out << path << ": " << frames << (frames == 1 ? " frame, " : " frames, ") << intact << " intact, "
      << frames - intact << " damaged\n";
  for (const auto& [id, device] : devices) {
    out << "device " << device.name << ": " << device.count
        << (device.count == 1 ? " record" : " records");
    // A type other than meltrix7c_1's is told by its record's size.
    if (device.length != historyfile::kFixedRecordSize || device.other_lengths != 0) {
      out << " of " << device.length << " bytes";
      if (device.other_lengths != 0) out << " (" << device.other_lengths << " of another size)";
    }
    if (!device.first.is_special()) {
      out << ", first " << registermap::IsoTime(device.first) << ", last "
          << registermap::IsoTime(device.last);
    }
    if (device.without_stamp != 0) out << ", " << device.without_stamp << " without a time stamp";
    out << '\n';
  }
  out.flush();
  if (!reader->error().empty()) {
    err << "meltrix7c-history: " << reader->error() << '\n';
    return 1;
  }
  return frames == intact ? 0 : 1;
}

}  // namespace history
