#include "tools/runner/host_bridge.h"

#include <algorithm>
#include <utility>

#include "tools/history-file/frame_codec.h"
#include "tools/register-map/record_view.h"
#include "tools/runner/output.h"

namespace runner {

namespace {

RunObservers Present(RunObservers observers) {
  observers.erase(std::remove(observers.begin(), observers.end(), nullptr), observers.end());
  return observers;
}

}  // namespace

HostBridge::HostBridge(PluginOutput& lines, EventsFile* events,
                       historyfile::HistoryAppender* history, const values::RegisterMap* map,
                       bool decode, RunObservers observers)
    : events_(events),
      history_(history),
      map_(map),
      decode_(decode || map != nullptr),
      lines_(lines),
      observers_(Present(std::move(observers))),
      previous_(SetHostObserver(this)) {}

HostBridge::~HostBridge() { SetHostObserver(previous_); }

void HostBridge::AddDevice(const SMDVDevice* device, int index, std::uint32_t key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  known_[device] = Known{index, key};
}

void HostBridge::AddSignalNames(int index, SignalNames names) {
  if (map_ != nullptr) {
    for (const values::MappedValue& value : map_->values) {
      if (!value.unit.empty()) names.unit_by_key[value.name] = value.unit;
    }
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  host_lines_.AddDevice(index, std::move(names));
}

std::optional<desk::Failure> HostBridge::RecordFailure(int index,
                                                       const std::vector<unsigned char>& record,
                                                       bool storing) const {
  // A record the history names its file.
  const std::string where = storing ? history_->Path() + ": " : std::string();
  const std::string who = where + desk::DeviceLabel(index) + ": a record of " +
                          std::to_string(record.size()) + " bytes";
  if (storing && !historyfile::Storable(record.size())) {
    return desk::Failure(desk::kExitFailed,
                         who + " cannot be stored in the history (a frame holds 1 to " +
                             std::to_string(historyfile::kMaxRecordSize) + " bytes)");
  }
  const auto view = registermap::RecordView::Of(record.data(), record.size());
  if (!view) {
    return desk::Failure(
        desk::kExitFailed,
        who + " is not laid out as a data id, 16-bit registers and a 7-byte time stamp, so " +
            (storing ? "its history could not be checked or exported" : "it cannot be shown"));
  }
  if (map_ != nullptr && !storing) {
    const values::MappedValue* beyond = values::FirstValueBeyond(*map_, view->Registers());
    if (beyond != nullptr) {
      return desk::Failure(desk::kExitUsage,
                           map_->name + ":" + std::to_string(beyond->register_line) +
                               ": the register map's value '" + beyond->name +
                               "' lies beyond the " + std::to_string(view->Registers()) +
                               " registers of device " + std::to_string(index) + "'s record");
    }
  }
  return std::nullopt;
}

void HostBridge::Fail(const desk::Failure& failure) {
  if (!failure_) failure_.emplace(failure);
}

void HostBridge::Store(int index, std::uint32_t key, const std::vector<unsigned char>& record) {
  if (const std::optional<desk::Failure> failure = RecordFailure(index, record, true)) {
    Fail(*failure);
    return;
  }
  // A record that cannot be stored is counted and the run goes on: the
  // summary and the exit status say so at the end.
  try {
    history_->Append(key, record.data(), record.size());
    ++stored_;
  } catch (const desk::Failure& e) {
    ++not_stored_;
    PrintMessage(history_->Path() + ": " + e.what());
  }
}

void HostBridge::OnHostCall(const HostCall& call) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = known_.find(call.device);
  const int index = found == known_.end() ? -1 : found->second.index;

  // Compared as views: a round's every call passes here.
  const std::string_view name = call.name;
  bool shown = true;  // the record can be decoded as the options ask
  if (name == "SendSP" && decode_) {
    if (const std::optional<desk::Failure> failure = RecordFailure(index, call.bytes, false)) {
      Fail(*failure);
      shown = false;
    }
  }
  if (events_ != nullptr) events_->Write(EventLine(index, call, shown ? map_ : nullptr));
  if (const std::optional<std::string> alarm = alarms_.Note(index, call)) {
    if (show_alarms_) PrintHostLine(*alarm);
  }
  if (const std::optional<std::string> line = host_lines_.Note(index, call)) {
    if (show_alarms_) PrintHostLine(*line);
  }
  for (RunObserver* observer : observers_) observer->OnHostCall(index, call);
  if (name == "SendSP") {
    ++published_[index];
    last_record_[index] = call.bytes;
    published_under_[index] = static_cast<int>(call.args.Number("data_id").value_or(0));
  } else if (name == "SaveDeviceHistory" && history_ != nullptr && !restoring_[index]) {
    // A record goes into the history only under the device that saved it.
    if (found != known_.end()) {
      Store(index, found->second.key, call.bytes);
    } else {
      PrintMessage("a record saved by a device the runner did not make is not stored");
    }
  }
}

void HostBridge::NoteDevice(int index, const DeviceFacts& facts) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (RunObserver* observer : observers_) observer->OnDevice(index, facts);
}

void HostBridge::NoteRound(int index, long round, bool published, const std::string& why) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (RunObserver* observer : observers_) observer->OnRound(index, round, published, why);
}

void HostBridge::SetRestoring(int index, bool restoring) {
  const std::lock_guard<std::mutex> lock(mutex_);
  restoring_[index] = restoring;
}

void HostBridge::ShowAlarms(bool show) {
  const std::lock_guard<std::mutex> lock(mutex_);
  show_alarms_ = show;
}

long HostBridge::Published(int index) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = published_.find(index);
  return found == published_.end() ? 0 : found->second;
}

std::optional<int> HostBridge::PublishedUnder(int index) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = published_under_.find(index);
  if (found == published_under_.end()) return std::nullopt;
  return found->second;
}

std::vector<unsigned char> HostBridge::LastRecord(int index) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = last_record_.find(index);
  return found == last_record_.end() ? std::vector<unsigned char>() : found->second;
}

std::optional<desk::Failure> HostBridge::Failure() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

long HostBridge::Stored() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stored_;
}

long HostBridge::NotStored() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return not_stored_;
}

}  // namespace runner
