#include "tools/history/history_check.h"

#include <map>
#include <utility>

#include "tools/history/device_name.h"
#include "tools/history/output.h"

#include "tools/host-runner/history.h"
#include "tools/register-map/record_view.h"

namespace history {

namespace {

struct DeviceRecords {
  std::string name;
  std::size_t count = 0;
  std::size_t without_stamp = 0;
  boost::posix_time::ptime first;  // in file order
  boost::posix_time::ptime last;
};

}  // namespace

int CheckHistory(const std::string& path, std::ostream& out, std::ostream& err) {
  std::string error;
  const std::unique_ptr<runner::HistoryReader> reader = runner::HistoryReader::Open(path, error);
  if (!reader) {
    kOutput.PrintMessage(err, error);
    return kExitUsage;
  }
  std::size_t frames = 0;
  std::size_t intact = 0;
  // Earlier frames' indexes first, then device keys, each in order.
  std::map<std::pair<bool, std::uint32_t>, DeviceRecords> devices;
  for (runner::HistoryReader::Frame frame; reader->Next(frame);) {
    ++frames;
    if (!frame.content) {
      out << "frame " << frame.number << " at byte " << frame.offset << ": "
          << (frame.size < runner::kHistoryFrameSize
                  ? "torn (" + std::to_string(frame.size) + " of " +
                        std::to_string(runner::kHistoryFrameSize) + " bytes)"
                  : std::string("damaged"))
          << '\n';
      continue;
    }
    ++intact;
    DeviceRecords& device = devices[{frame.content->keyed, frame.content->device}];
    if (device.name.empty()) device.name = DeviceName(*frame.content);
    ++device.count;
    const auto record =
        registermap::RecordView::Of(frame.content->record, runner::kHistoryRecordSize);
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
    out << desk::DeviceLabel(device.name) << ": " << device.count
        << (device.count == 1 ? " record" : " records");
    if (!device.first.is_special()) {
      out << ", first " << registermap::IsoTime(device.first) << ", last "
          << registermap::IsoTime(device.last);
    }
    if (device.without_stamp != 0) out << ", " << device.without_stamp << " without a time stamp";
    out << '\n';
  }
  out.flush();
  if (!reader->error().empty()) {
    kOutput.PrintMessage(err, reader->error());
    return kExitIncomplete;
  }
  return frames == intact ? kExitOk : kExitIncomplete;
}

}  // namespace history
