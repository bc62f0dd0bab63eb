/*
 * Replays one device's records from a history file, one record to each successful ForConnection
 * call, in file order. Open reads the file through once to count intact frames by device, settles
 * which device to play, then opens the file anew for the replay itself. ForConnection takes the
 * next matching frame from NextFrame, copies its registers out and notes what it served. One mutex
 * guards the replay's progress, so the getters may be called while other threads are being served.
 */
#include "tools/fieldsim/replay_source.h"

#include <algorithm>
#include <map>

#include "tools/register-map/record_view.h"

namespace fieldsim {

namespace {

struct Survey {
  std::map<std::string, std::size_t> frames_by_device;  // intact frames
  // Stays empty when the file was read to its end; Open gives up on any text here, even if some
  // frames were counted before it.
  std::string error;
};

Survey SurveyFile(const std::string& path, std::vector<std::string>& warnings) {
  Survey survey;
  std::unique_ptr<HistoryFrames> frames = HistoryFrames::Open(path, survey.error);
  if (!frames) return survey;
  HistoryFrame frame;
  while (frames->Next(frame)) {
    if (!frame.intact) {
      warnings.push_back(frame.warning + "; skipped");
      continue;
    }
    ++survey.frames_by_device[frame.device];
  }
  survey.error = frames->error();
  return survey;
}

std::string DeviceList(const std::map<std::string, std::size_t>& devices) {
  std::string list;
  for (const auto& [name, count] : devices) {
    list += (list.empty() ? "" : ", ") + name + " (" + std::to_string(count) +
            (count == 1 ? " record)" : " records)");
  }
  return list;
}

}  // namespace

std::unique_ptr<ReplaySource> ReplaySource::Open(const ReplayOptions& options, std::string& error,
                                                 std::vector<std::string>& warnings) {
  const Survey survey = SurveyFile(options.path, warnings);
  if (!survey.error.empty()) {
    error = survey.error;
    return nullptr;
  }
  const auto& devices = survey.frames_by_device;
  if (devices.empty()) {
    error = options.path + ": no intact record to replay";
    return nullptr;
  }
  std::string device;
  if (options.device.empty()) {
    if (devices.size() > 1) {
      error = options.path + " holds records of " + std::to_string(devices.size()) +
              " devices, choose one with --device: " + DeviceList(devices);
      return nullptr;
    }
    device = devices.begin()->first;
  } else {
    // The lookup below compares text, so the option must first take the same form as the names in
    // the map.
    const std::optional<std::string> normal = HistoryFrames::NormalDeviceName(options.device);
    if (!normal) {
      error = "--device '" + options.device +
              "': not a device key (0x and eight hex digits) or a device index";
      return nullptr;
    }
    if (devices.count(*normal) == 0) {
      error =
          options.path + " has no record of device " + *normal + "; it has " + DeviceList(devices);
      return nullptr;
    }
    device = *normal;
  }
  std::unique_ptr<ReplaySource> source(
      new ReplaySource(options, device, devices.find(device)->second));
  // The survey ran its own reader to the end, so the replay needs a new one that starts at the
  // first frame.
  source->frames_ = HistoryFrames::Open(options.path, error);
  if (!source->frames_) return nullptr;
  return source;
}

bool ReplaySource::NextFrame(HistoryFrame& frame) {
  // The first pass goes on from where the last call stopped. With a loop over three records, the
  // fourth call meets the end, reopens the file and finds record one in the second pass. Two
  // passes are the limit, so a file without a matching frame cannot keep the caller here forever
  // while the lock is held.
  for (int pass = 0; pass < 2; ++pass) {
    while (frames_->Next(frame)) {
      if (frame.intact && frame.device == device_) return true;
    }
    if (!frames_->error().empty()) {
      error_ = frames_->error();
      return false;
    }
    if (!options_.loop) return false;
    // Once more from the top; a second end without a frame of the device
    // (the file changed meanwhile) ends the replay.
    std::unique_ptr<HistoryFrames> again = HistoryFrames::Open(options_.path, error_);
    if (!again) return false;
    frames_ = std::move(again);
  }
  return false;
}

bool ReplaySource::ForConnection(int connection, std::uint16_t* registers, std::size_t count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Once set, ended_ is not cleared: after the end or a failure each later call returns false and
  // leaves `registers` alone.
  if (ended_) return false;
  HistoryFrame frame;
  if (!NextFrame(frame)) {
    ended_ = true;
    return false;
  }
  const std::optional<registermap::RecordView> view =
      registermap::RecordView::Of(frame.record, frame.record_size);
  if (!view) {
    ended_ = true;
    error_ = options_.path + ": a record of device " + device_ + " has an unexpected size";
    return false;
  }
  // Registers past the smaller of the two counts keep whatever the caller put there.
  const std::size_t n = std::min(count, static_cast<std::size_t>(registermap::kRegisterCount));
  for (std::size_t i = 0; i < n; ++i) registers[i] = view->Register(static_cast<int>(i));
  // Counts over all passes. With three records and no loop, the third call makes served_ 3 and
  // sets ended_ but still returns true; the fourth returns false.
  ++served_;
  last_ = ServedFrame{connection, frame.number, view->Stamp(), served_};
  // Without a loop the replay ends with its last frame: say so at once, so
  // that a program waiting for the end need not wait for one more client.
  if (!options_.loop && served_ >= frame_count_) ended_ = true;
  return true;
}

std::optional<ServedFrame> ReplaySource::LastServed() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

bool ReplaySource::Exhausted() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

std::string ReplaySource::Error() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace fieldsim
