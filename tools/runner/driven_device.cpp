/*
 * Drives one plug-in device through its life: Create, then Init and InitSetting, then Restore and
 * PollOnce. Create must succeed first, because the later calls use the object it made. Exceptions
 * from set-up become desk::Failure, while those from restoring and polling are returned as text,
 * so that a run can go on. Whether a record came out is read from the bridge's count of
 * publications, not from what the plug-in returns.
 */
#include "tools/runner/driven_device.h"

#include <chrono>
#include <exception>
#include <utility>

#include "modbus-device/line_prefix.h"
#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/desk/program_output.h"
#include "tools/history-file/device_name.h"
#include "tools/history-file/frame_codec.h"
#include "tools/runner/config.h"
#include "tools/runner/host_settings.h"
#include "tools/runner/output.h"
#include "tools/runner/plugin_calls.h"
#include "unidata/settings_mode.h"
#include "unidata/signal_file.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

std::string AddressOf(const Json::Value& config) {
  return config["ip"].asString() + ":" + std::to_string(config["port"].asUInt());
}

}  // namespace

// Rethrows the exception being handled to learn its type. Call it only inside a catch block: with
// no exception active, the bare throw ends the program.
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
  // Reads the member, since the parameter has been moved from by now.
  stats_.address = AddressOf(config_);
}

DrivenDevice::~DrivenDevice() {
  if (!object_) return;
  const PluginCall call("the destructor", index_);
  // Reset here rather than left to member destruction, which would come after `call` has ended.
  object_.reset();
}

std::string DrivenDevice::Name() const { return desk::DeviceLabel(index_); }

void DrivenDevice::Create(Provider& provider, const std::string& plugin_path, HostBridge& bridge) {
  try {
    const PluginCall call("create", index_);
    // object_ owns the device; socket_ below is a second view of the same object and must not be
    // deleted.
    object_.reset(provider.create());
  } catch (...) {
    throw desk::Failure(desk::kExitFailed, Name() + ": create() threw: " + CurrentExceptionText());
  }
  // The cast gives null both for no device and for one of another type; the message tells them
  // apart by object_.
  socket_ = dynamic_cast<SMDSocketDevice*>(object_.get());
  if (socket_ == nullptr) {
    throw desk::Failure(desk::kExitFailed,
                        plugin_path + ": the provider made " +
                            (object_ ? "a device that is not a socket device" : "no device"));
  }
  // Made from data id, address and port, so the key stays the same when the device changes its
  // position in the configuration.
  key_ = historyfile::DeviceKey(DeviceIdentity(config_));
  bridge.AddDevice(socket_, index_);
  // The host keeps its settings of the device before the device's Init.
  DeviceHostSettings host = ReadHostSettings(config_, Name(), object_->DeviceType());
  for (const std::string& warning : host.warnings) PrintWarning(warning);
  host_standin::SetDeviceSettings(socket_, std::move(host.standin));
  // Copied before the next line moves the names to the bridge.
  names_ = host.names;
  bridge.AddSignalNames(index_, std::move(host.names));
  // The plug-in starts the lines about a device's rounds with its name, by
  // the documented start of its diagnostic lines, which the runner reads
  // with the product's own function.
  bridge.Lines().Watch(index_,
                       modbusdevice::LinePrefix(object_->DeviceType(), config_["ip"].asString(),
                                                config_["port"].asUInt()));
}

void DrivenDevice::Init(const std::shared_ptr<SMDController>& controller) {
  try {
    const PluginCall call("Init", index_);
    socket_->Init(controller, static_cast<unsigned>(index_), config_);
  } catch (...) {
    // A usage failure, unlike those of Create: what Init refuses is taken to be the configuration.
    throw desk::Failure(desk::kExitUsage, Name() + ": Init failed: " + CurrentExceptionText());
  }
}

void DrivenDevice::InitSetting() {
  try {
    const PluginCall call("InitSetting", index_);
    socket_->InitSetting(config_);
  } catch (...) {
    // The settings loader lets the ini reader's errors through: a signal
    // file that cannot be read is a configuration error.
    throw desk::Failure(desk::kExitUsage,
                        Name() +
                            ": InitSetting failed (configuration or signal file under ./ini/): " +
                            CurrentExceptionText());
  }
}

std::string DrivenDevice::Description() const {
  return Name() + ": " + object_->DeviceType() + ", data id " + std::to_string(object_->DataId()) +
         ", field unit " + stats_.address + ", history key " + historyfile::DeviceKeyName(key_);
}

DeviceFacts DrivenDevice::Facts() const {
  // Reading a const value adds no members: a missing "appSetting" or "register_map" reads as null
  // and gives an empty text.
  const Json::Value& map = config_["appSetting"]["register_map"];
  return DeviceFacts{object_->DeviceType(), stats_.address, object_->DataId(),
                     map.isString() ? map.asString() : std::string()};
}

std::optional<std::string> DrivenDevice::PublicationLine(const HostBridge& bridge) {
  if (publication_said_) return std::nullopt;
  const std::optional<int> under = bridge.PublishedUnder(index_);
  // Nothing published yet leaves the flag unset, so a later call can still give the line, once.
  if (!under) return std::nullopt;
  publication_said_ = true;
  return Name() + ": records of data id " + std::to_string(object_->DataId()) +
         " are published under data id " + std::to_string(*under);
}

RestoreResult DrivenDevice::Restore(const std::vector<unsigned char>& record, HostBridge& bridge) {
  // LoadFromCache gets the device's own copy, which stays in place after the call until the next
  // Restore.
  restored_.assign(record.begin(), record.end());
  const long before = bridge.Published(index_);
  RestoreResult result;
  bridge.NoteRestoring(index_, true);
  try {
    const PluginCall call("LoadFromCache", index_);
    // `loaded` and `published` are found separately: the plug-in may accept a record without
    // publishing it, and only a published one counts in the statistics.
    result.loaded = object_->LoadFromCache(restored_) == 1;
  } catch (...) {
    result.error = Name() + ": LoadFromCache threw: " + CurrentExceptionText();
  }
  // Reached after an exception too, because the handler above does not rethrow; otherwise later
  // rounds would pass for restoring.
  bridge.NoteRestoring(index_, false);
  result.published = bridge.Published(index_) > before;
  if (result.published) ++stats_.restored;
  return result;
}

RoundResult DrivenDevice::PollOnce(const HostBridge& bridge) {
  // The count only serves for comparison: 7 before and 8 after means that this round published.
  const long before = bridge.Published(index_);
  RoundResult result;
  const Clock::time_point start = Clock::now();
  try {
    const PluginCall call("RefreshStatus", index_);
    socket_->RefreshStatus();
  } catch (...) {
    result.why = "RefreshStatus threw: " + CurrentExceptionText();
  }
  // Taken after the handler, so a round that threw has its duration as well.
  result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  result.published = bridge.Published(index_) > before;
  if (result.published) {
    // Drops the last line heard, so that an old reason is not given for a later failure.
    bridge.Lines().Forget(index_);
  } else if (result.why.empty()) {
    // The plug-in says why rounds fail once, when they begin to: its last
    // word on the device holds until a round publishes.
    const std::string said = bridge.Lines().Last(index_);
    result.why = said.empty() ? "no record published" : "no record published; " + said;
  }
  // Failed rounds are added too. A round that published and then threw counts as published, with
  // the exception kept in `why`.
  stats_.AddRound(result.published, result.ms);
  return result;
}

}  // namespace runner
