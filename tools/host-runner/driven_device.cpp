/*
 * Takes one device object of the plug-in from creation through Init, InitSetting and an optional
 * cached record to its polling rounds. Create has to come first, since the later steps use the
 * object and the socket pointer it sets. A throw during set-up becomes a RunError with an exit
 * status, while one from LoadFromCache or RefreshStatus is only noted in the result, so a bad
 * round does not end the run. Whether a call published is read from the bridge's count for the
 * device, compared before and after.
 */
#include "tools/host-runner/driven_device.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "tools/desk/program_output.h"
#include "tools/history-file/frame_codec.h"
#include "tools/host-runner/config.h"
#include "tools/host-runner/exit_status.h"
#include "tools/host-runner/published_data_id.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

std::string AddressOf(const Json::Value& config) {
  return config["ip"].asString() + ":" + std::to_string(config["port"].asUInt());
}

}  // namespace

// Call it only inside a catch handler: the bare throw rethrows the exception being handled, and
// with none it would end the process through std::terminate.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

DrivenDevice::DrivenDevice(int index, Json::Value config)
    : index_(index), config_(std::move(config)) {
  // Reads the member, because the parameter of nearly the same name has been moved from by now.
  stats_.address = AddressOf(config_);
}

std::string DrivenDevice::Name() const { return desk::DeviceLabel(index_); }

void DrivenDevice::Create(Provider& provider, const std::string& plugin_path, HostBridge& bridge) {
  try {
    object_.reset(provider.create());
  } catch (...) {
    throw RunError(kExitPlugin, Name() + ": create() threw: " + CurrentExceptionText());
  }
  socket_ = dynamic_cast<SMDSocketDevice*>(object_.get());
  // The cast of a null object is null too, so this one test covers both a missing device and one
  // of the wrong kind; object_ then picks the message.
  if (socket_ == nullptr) {
    throw RunError(kExitPlugin,
                   plugin_path + ": the provider made " +
                       (object_ ? "a device that is not a socket device" : "no device"));
  }
  // Registered before Init, so that host calls made from there on are already reported under this
  // index.
  bridge.AddDevice(socket_, index_, historyfile::DeviceKey(DeviceIdentity(config_)));
  // The plug-in starts the lines about a device's rounds with its name.
  bridge.Lines().Watch(index_, object_->DeviceType() + " " + stats_.address + ": ");
}

void DrivenDevice::Init(const std::shared_ptr<SMDController>& controller) {
  try {
    socket_->Init(controller, static_cast<unsigned>(index_), config_);
  } catch (...) {
    throw RunError(kExitUsage, Name() + ": Init failed: " + CurrentExceptionText());
  }
  // The record would carry one data id and go out under the other.
  const std::optional<std::int64_t> published = PublishedDataId(*object_);
  // A type for which no published id is found skips this check.
  if (published && *published != object_->DataId()) {
    throw RunError(kExitUsage, Name() + ": \"data_id\" " + std::to_string(object_->DataId()) +
                                   " is not the data id of its type " + object_->DeviceType() +
                                   ", " + std::to_string(*published) +
                                   ", under which its records are published");
  }
}

void DrivenDevice::InitSetting() {
  try {
    socket_->InitSetting(config_);
  } catch (...) {
    // The settings loader lets the ini reader's errors through: a signal
    // file that cannot be read is a configuration error.
    throw RunError(kExitUsage,
                   Name() + ": InitSetting failed (configuration or signal file under ./ini/): " +
                       CurrentExceptionText());
  }
}

std::string DrivenDevice::Description() const {
  return Name() + ": " + object_->DeviceType() + ", data id " + std::to_string(object_->DataId()) +
         ", field unit " + stats_.address;
}

RestoreResult DrivenDevice::Restore(const std::vector<unsigned char>& record,
                                    const HostBridge& bridge) {
  // Built from the iterator range, so zero bytes inside the record do not cut it short.
  const std::string blob(record.begin(), record.end());
  const long before = bridge.Published(index_);
  RestoreResult result;
  try {
    result.loaded = object_->LoadFromCache(blob) == 1;
  } catch (...) {
    result.error = Name() + ": LoadFromCache threw: " + CurrentExceptionText();
  }
  // Counted after a throw as well: a record published before the exception still makes this true.
  result.published = bridge.Published(index_) > before;
  if (result.published) ++stats_.restored;
  return result;
}

// Updates stats_ without a lock, so two rounds of one device must not overlap; PollRounds queues
// the next only once the last has finished.
RoundResult DrivenDevice::PollOnce(const HostBridge& bridge) {
  const long before = bridge.Published(index_);
  RoundResult result;
  const Clock::time_point start = Clock::now();
  try {
    socket_->RefreshStatus();
  } catch (...) {
    result.why = "RefreshStatus threw: " + CurrentExceptionText();
  }
  result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // With a count of 4 before and 6 after, this is still one published round.
  result.published = bridge.Published(index_) > before;
  if (result.published) {
    bridge.Lines().Forget(index_);
  } else if (result.why.empty()) {
    // The plug-in says why rounds fail once, when they begin to: its last
    // word on the device holds until a round publishes.
    const std::string said = bridge.Lines().Last(index_);
    result.why = said.empty() ? "no record published" : "no record published; " + said;
  }
  stats_.AddRound(result.published, result.ms);
  return result;
}

}  // namespace runner
