#include "tools/field-unit-server/replay_source.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/desk/failure.h"
#include "tools/register-map/record_layout.h"
#include "tools/register-map/record_view.h"

namespace fieldunitserver {

namespace {

// A device's intact frames and the lengths of their records.
struct DeviceFrames {
  std::size_t count = 0;
  std::set<std::size_t> lengths;
};

using Survey = std::map<std::string, DeviceFrames>;

Survey SurveyFile(const std::string& path, std::vector<std::string>& warnings) {
  Survey survey;
  std::unique_ptr<HistoryFrames> frames = HistoryFrames::Open(path);
  HistoryFrame frame;
  while (frames->Next(frame)) {
    if (!frame.intact) {
      warnings.push_back(frame.warning + "; skipped");
      continue;
    }
    DeviceFrames& device = survey[frame.device];
    ++device.count;
    device.lengths.insert(frame.record_size);
  }
  if (!frames->error().empty()) throw desk::Failure(desk::kExitUsage, frames->error());
  return survey;
}

std::string DeviceList(const std::map<std::string, DeviceFrames>& devices) {
  std::string list;
  for (const auto& [name, frames] : devices) {
    const std::size_t count = frames.count;
    list += (list.empty() ? "" : ", ") + name + " (" + std::to_string(count) +
            (count == 1 ? " record)" : " records)");
  }
  return list;
}

// The registers the records of the device hold; throws when they hold none
// or not all the same number. `path` names the file in the message.
int RegisterCountOf(const std::string& path, const std::string& device,
                    const DeviceFrames& frames) {
  if (frames.lengths.size() > 1) {
    std::string lengths;
    for (const std::size_t length : frames.lengths) {
      lengths += (lengths.empty() ? "" : ", ") + std::to_string(length);
    }
    throw desk::Failure(desk::kExitUsage, path + ": the records of device " + device +
                                              " are of several lengths (" + lengths +
                                              " bytes); a replay serves one register count");
  }
  const std::size_t length = *frames.lengths.begin();
  if (!registermap::RecordLayout::Decodable(length) ||
      registermap::RecordLayout::RegisterCountOf(length) == 0) {
    throw desk::Failure(desk::kExitUsage,
                        path + ": the records of device " + device + " have " +
                            std::to_string(length) +
                            " bytes, which hold no data id, registers and time stamp to serve");
  }
  return registermap::RecordLayout::RegisterCountOf(length);
}

}  // namespace

std::unique_ptr<ReplaySource> ReplaySource::Open(const ReplayOptions& options,
                                                 std::vector<std::string>& warnings) {
  const Survey devices = SurveyFile(options.path, warnings);
  if (devices.empty()) {
    throw desk::Failure(desk::kExitUsage, options.path + ": no intact record to replay");
  }
  std::string device;
  if (options.device.empty()) {
    if (devices.size() > 1) {
      throw desk::Failure(desk::kExitUsage,
                          options.path + " holds records of " + std::to_string(devices.size()) +
                              " devices, choose one with --device: " + DeviceList(devices));
    }
    device = devices.begin()->first;
  } else {
    const std::optional<std::string> normal = HistoryFrames::NormalDeviceName(options.device);
    if (!normal) {
      throw desk::Failure(desk::kExitUsage,
                          "--device '" + options.device +
                              "': not a device key (0x and eight hex digits) or a device index");
    }
    if (devices.count(*normal) == 0) {
      throw desk::Failure(desk::kExitUsage, options.path + " has no record of device " + *normal +
                                                "; it has " + DeviceList(devices));
    }
    device = *normal;
  }
  const DeviceFrames& frames = devices.find(device)->second;
  const int register_count = RegisterCountOf(options.path, device, frames);
  std::unique_ptr<ReplaySource> source(
      new ReplaySource(options, device, frames.count, register_count));
  source->frames_ = HistoryFrames::Open(options.path);
  return source;
}

bool ReplaySource::NextFrame(HistoryFrame& frame) {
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
    // Served from the connections' threads: a failure ends the replay.
    try {
      frames_ = HistoryFrames::Open(options_.path);
    } catch (const desk::Failure& e) {
      error_ = e.what();
      return false;
    }
  }
  return false;
}

std::optional<ComingFrame> ReplaySource::Peek() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return std::nullopt;
  if (!pending_) {
    HistoryFrame frame;
    if (!NextFrame(frame)) {
      ended_ = true;
      return std::nullopt;
    }
    pending_ = Pending{frame.number,
                       std::vector<unsigned char>(frame.record, frame.record + frame.record_size)};
  }
  const std::vector<unsigned char>& record = pending_->record;
  const std::optional<registermap::RecordView> view =
      registermap::RecordView::Of(record.data(), record.size());
  return ComingFrame{pending_->number, view ? view->Stamp() : boost::posix_time::ptime(),
                     record.size(), view ? view->DataId() : 0};
}

void ReplaySource::Skip() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_) return;
  const std::optional<registermap::RecordView> view =
      registermap::RecordView::Of(pending_->record.data(), pending_->record.size());
  ++served_;
  last_ =
      ServedFrame{-1, pending_->number, view ? view->Stamp() : boost::posix_time::ptime(), served_};
  pending_.reset();
  if (!options_.loop && served_ >= frame_count_) ended_ = true;
}

bool ReplaySource::ForConnection(int connection, std::uint16_t* registers, std::size_t count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return false;
  HistoryFrame frame;
  if (pending_) {
    frame.number = pending_->number;
    frame.record = pending_->record.data();
    frame.record_size = pending_->record.size();
  } else if (!NextFrame(frame)) {
    ended_ = true;
    return false;
  }
  // Served from here on: the copy read ahead lives until the end of the call.
  const std::optional<Pending> served = std::move(pending_);
  pending_.reset();
  const std::optional<registermap::RecordView> view =
      registermap::RecordView::Of(frame.record, frame.record_size);
  // The file changed since it was opened: the server's register count no
  // longer fits.
  if (!view || view->Registers() != register_count_) {
    ended_ = true;
    error_ = options_.path + ": record " + std::to_string(frame.number) + " of device " + device_ +
             " has " + std::to_string(frame.record_size) + " bytes, not the " +
             std::to_string(registermap::RecordLayout::kMinSize +
                            2 * static_cast<std::size_t>(register_count_)) +
             " of the records the replay began with";
    return false;
  }
  const std::size_t n = std::min(count, static_cast<std::size_t>(register_count_));
  for (std::size_t i = 0; i < n; ++i) registers[i] = view->Register(static_cast<int>(i));
  std::fill(registers + n, registers + count, std::uint16_t{0});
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

}  // namespace fieldunitserver
