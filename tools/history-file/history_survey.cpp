/*
 * Reads a history file through once to learn its devices, settles on one, and then hands out that
 * device's intact frames from the same open reader. Open gathers frame counts and record lengths
 * per device, lets ChosenDevice and RegisterCountOf refuse a file that cannot be replayed, and
 * rewinds. Next then filters by the keyed_ and id_ pair that Open kept. The record pointer it
 * gives holds only until the reader moves on.
 */
#include "tools/history-file/history_survey.h"

#include <optional>
#include <utility>

#include "tools/desk/failure.h"
#include "tools/history-file/device_name.h"
#include "tools/register-map/record_layout.h"

namespace historyfile {

namespace {

// A device as its frames carry it: keyed, and the key or index.
using FrameDevice = std::pair<bool, std::uint32_t>;

// The flag keeps a key and an index of equal value apart as two devices.
FrameDevice DeviceOf(const FrameContent& content) { return {content.Keyed(), content.device}; }

std::string DeviceList(const std::map<std::string, SurveyedDevice>& devices) {
  std::string list;
  for (const auto& [name, device] : devices) {
    const std::size_t count = device.frames;
    list += (list.empty() ? "" : ", ") + name + " (" + std::to_string(count) +
            (count == 1 ? " record)" : " records)");
  }
  return list;
}

// The registers the records of the device hold; throws when they hold none
// or not all the same number.
int RegisterCountOf(const std::string& path, const std::string& name,
                    const SurveyedDevice& device) {
  if (device.lengths.size() > 1) {
    std::string lengths;
    for (const std::size_t length : device.lengths) {
      lengths += (lengths.empty() ? "" : ", ") + std::to_string(length);
    }
    throw desk::Failure(desk::kExitUsage, path + ": the records of device " + name +
                                              " are of several lengths (" + lengths +
                                              " bytes); a replay serves one register count");
  }
  // Not empty: Open inserts a length for each frame it counts, and the chosen device has at least
  // one.
  const std::size_t length = *device.lengths.begin();
  // By (length - 11) / 2, a record of 75 bytes holds 32 registers, while one of 11 bytes holds
  // none and is refused.
  if (!registermap::RecordLayout::Decodable(length) ||
      registermap::RecordLayout::RegisterCountOf(length) == 0) {
    throw desk::Failure(desk::kExitUsage,
                        path + ": the records of device " + name + " have " +
                            std::to_string(length) +
                            " bytes, which hold no data id, registers and time stamp to serve");
  }
  return registermap::RecordLayout::RegisterCountOf(length);
}

// The device the caller names, of those the file holds.
std::string ChosenDevice(const std::string& path, const std::string& device,
                         const std::map<std::string, SurveyedDevice>& devices) {
  if (devices.empty()) throw desk::Failure(desk::kExitUsage, path + ": no intact record to replay");
  if (device.empty()) {
    if (devices.size() > 1) {
      throw desk::Failure(desk::kExitUsage,
                          path + " holds records of " + std::to_string(devices.size()) +
                              " devices, choose one with --device: " + DeviceList(devices));
    }
    return devices.begin()->first;
  }
  // The map's keys are names that DeviceName made, so the caller's spelling is brought to that
  // form before the lookup.
  const std::optional<std::string> normal = NormalDeviceName(device);
  if (!normal) {
    throw desk::Failure(
        desk::kExitUsage,
        "--device '" + device + "': not a device key (0x and eight hex digits) or a device index");
  }
  if (devices.count(*normal) == 0) {
    throw desk::Failure(desk::kExitUsage, path + " has no record of device " + *normal +
                                              "; it has " + DeviceList(devices));
  }
  return *normal;
}

}  // namespace

HistorySurvey HistorySurvey::Open(const std::string& path, const std::string& device,
                                  std::vector<std::string>& warnings) {
  HistorySurvey survey(path, HistoryReader::Open(path));
  // By the frames' own fields while reading: a name a frame would cost
  // more than the frame.
  std::map<FrameDevice, SurveyedDevice> found;
  std::map<FrameDevice, SurveyedDevice>::iterator last = found.end();
  for (HistoryReader::Frame& frame = survey.frame_; survey.reader_->Next(frame);) {
    // Damaged or torn: it gives a warning and counts for no device.
    if (!frame.content) {
      warnings.push_back(frame.warning);
      continue;
    }
    const FrameDevice of = DeviceOf(*frame.content);
    // A run of frames from one device needs one lookup. The iterator stays valid, as inserting
    // into a std::map leaves the others alone.
    if (last == found.end() || last->first != of) last = found.try_emplace(of).first;
    ++last->second.frames;
    last->second.lengths.insert(frame.content->length);
  }
  if (!survey.reader_->error().empty()) {
    throw desk::Failure(desk::kExitUsage, survey.reader_->error());
  }
  FrameDevice chosen_device;
  std::map<FrameDevice, std::string> names;
  // Builds one name per device, however many frames it has; names keeps the way back from the
  // chosen name to its pair.
  for (auto& [of, frames] : found) {
    FrameContent content;
    content.kind = of.first ? FrameKind::kKeyed : FrameKind::kIndexed;
    content.device = of.second;
    const std::string& name = names[of] = DeviceName(content);
    survey.devices_[name] = std::move(frames);
  }
  survey.device_ = ChosenDevice(path, device, survey.devices_);
  for (const auto& [of, name] : names) {
    if (name == survey.device_) chosen_device = of;
  }
  survey.keyed_ = chosen_device.first;
  survey.id_ = chosen_device.second;
  survey.register_count_ = RegisterCountOf(path, survey.device_, survey.devices_[survey.device_]);
  // The pass above has left the reader at the end, so without this Next would find nothing.
  if (!survey.Rewind()) throw desk::Failure(desk::kExitUsage, survey.Error());
  return survey;
}

bool HistorySurvey::Next(Frame& frame) {
  while (reader_->Next(frame_)) {
    // Damaged frames are passed over in silence, since Open has warned of them. Comparing pairs
    // spares building a name for each frame.
    if (!frame_.content || DeviceOf(*frame_.content) != FrameDevice{keyed_, id_}) continue;
    // The number is the frame's place in the whole file, so one device's frames may come as 1, 4,
    // 5.
    frame = Frame{frame_.number, frame_.content->record, frame_.content->length};
    return true;
  }
  return false;
}

bool HistorySurvey::Rewind() { return reader_->Rewind(); }

}  // namespace historyfile
