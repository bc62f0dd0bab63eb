/*
 * Receives the host calls of a run, finds the index of the calling device and passes both on to
 * the terminal lines and the watchers, then counts publications. One mutex covers the device
 * table, the line state, the watchers and the counts, so calls from several threads are handled
 * one at a time. A call is matched by device pointer, so AddDevice has to come before the calls
 * that are to carry an index.
 */
#include "tools/runner/host_bridge.h"

#include <algorithm>
#include <utility>

#include "tools/runner/output.h"
#include "tools/runner/record_check.h"

namespace runner {

namespace {

// Null entries go here once, so the loops over the watchers need no test.
RunObservers Present(RunObservers observers) {
  observers.erase(std::remove(observers.begin(), observers.end(), nullptr), observers.end());
  return observers;
}

}  // namespace

HostBridge::HostBridge(PluginOutput& lines, RunObservers observers, const values::RegisterMap* map,
                       bool decode, FirstFailure* shared)
    : failure_(shared != nullptr ? *shared : own_failure_),
      map_(map),
      decode_(decode || map != nullptr),
      lines_(lines),
      observers_(Present(std::move(observers))),
      previous_(SetHostObserver(this)) {}

HostBridge::~HostBridge() { SetHostObserver(previous_); }

void HostBridge::AddDevice(const SMDVDevice* device, int index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  index_of_[device] = index;
}

void HostBridge::AddSignalNames(int index, SignalNames names) {
  if (map_ != nullptr) {
    // Overwrites a unit the device's own map gave: with V there and mV in --map, the lines say mV.
    for (const values::MappedValue& value : map_->values) {
      if (!value.unit.empty()) names.unit_by_key[value.name] = value.unit;
    }
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  host_lines_.AddDevice(index, std::move(names));
}

void HostBridge::OnHostCall(const HostCall& call) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = index_of_.find(call.device);
  // A call from a device not yet added goes on under -1, and a SendSP is counted there too.
  const int index = found == index_of_.end() ? -1 : found->second;

  // Compared as a view: a round's every call passes here.
  const bool published = std::string_view(call.name) == "SendSP";
  if (published && decode_) {
    if (const std::optional<desk::Failure> failure = ShowFailure(index, call.bytes, map_)) {
      // The call goes on after this, so the watchers and the counts still get the record.
      failure_.Keep(*failure);
    }
  }
  if (const std::optional<std::string> alarm = alarms_.Note(index, call)) {
    if (show_alarms_) PrintHostLine(*alarm);
  }
  // Asked even while lines are off, since Note also updates the raised state the next change is
  // compared with.
  if (const std::optional<std::string> line = host_lines_.Note(index, call)) {
    if (show_alarms_) PrintHostLine(*line);
  }
  // The mutex is held and is not recursive, so a watcher must not call the bridge's locking
  // methods from here.
  for (RunObserver* observer : observers_) observer->OnHostCall(index, call);
  if (published) {
    ++published_[index];
    last_record_[index] = call.bytes;
    published_under_[index] = static_cast<int>(call.args.Number("data_id").value_or(0));
  }
}

void HostBridge::NoteDevice(int index, const DeviceFacts& facts) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (RunObserver* observer : observers_) observer->OnDevice(index, facts);
}

void HostBridge::NoteRestoring(int index, bool restoring) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (RunObserver* observer : observers_) observer->OnRestoring(index, restoring);
}

void HostBridge::NoteRound(int index, long round, bool published, const std::string& why) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (RunObserver* observer : observers_) observer->OnRound(index, round, published, why);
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

}  // namespace runner
