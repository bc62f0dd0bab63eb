#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "host/provider.h"
#include "host/smd_controller.h"
#include "host/smd_socket_device.h"
#include "tools/runner/host_bridge.h"
#include "tools/runner/host_settings.h"
#include "tools/runner/report.h"
#include "tools/runner/run_observer.h"

namespace runner {

// What one RefreshStatus call came to.
struct RoundResult {
  bool published = false;
  double ms = 0.0;
  std::string why;  // after a failure: what went wrong
};

// What handing a cached record to LoadFromCache came to.
struct RestoreResult {
  bool loaded = false;     // LoadFromCache returned 1
  bool published = false;  // and the record went out
  std::string error;       // LoadFromCache threw this; the device polls without the record
};

// One device of the plug-in, driven through the host's steps in the order
// the host takes them: Create, Init, InitSetting, optionally Restore, then
// PollOnce again and again; destroyed through its virtual destructor. A
// step that cannot go on throws desk::Failure.
class DrivenDevice {
 public:
  DrivenDevice(int index, Json::Value config);
  // Destroys the plug-in's object, a call into the plug-in like the others.
  ~DrivenDevice();
  DrivenDevice(DrivenDevice&&) = default;
  DrivenDevice& operator=(DrivenDevice&&) = default;

  // Has the provider make the object and tells the bridge whose calls are
  // this device's.
  void Create(Provider& provider, const std::string& plugin_path, HostBridge& bridge);
  void Init(const std::shared_ptr<SMDController>& controller);
  void InitSetting();
  RestoreResult Restore(const std::vector<unsigned char>& record, HostBridge& bridge);
  // One RefreshStatus call, timed. Touches only this device and the
  // bridge's counts of it.
  RoundResult PollOnce(const HostBridge& bridge);

  int Index() const { return index_; }
  // "device N"
  std::string Name() const;
  // The type the plug-in's object says it is, once created.
  std::string DeviceType() const { return object_ ? object_->DeviceType() : std::string(); }
  // The line that says what was made: type, data id, field unit and the
  // key its records are stored under in a history.
  std::string Description() const;
  // The same for a watcher of the run (run_observer.h).
  DeviceFacts Facts() const;
  // Once, after the device's first publication: the data id its records
  // carry and the one they were published under, which its type chooses.
  std::optional<std::string> PublicationLine(const HostBridge& bridge);
  // How the device's signals are named: by their keys in its signal file.
  const SignalNames& Names() const { return names_; }
  DeviceStats& Stats() { return stats_; }
  const DeviceStats& Stats() const { return stats_; }

 private:
  int index_;
  Json::Value config_;
  std::unique_ptr<VDeviceInterface> object_;
  SMDSocketDevice* socket_ = nullptr;  // object_ as the socket device it must be
  DeviceStats stats_;
  SignalNames names_;
  std::uint32_t key_ = 0;  // its history key
  bool publication_said_ = false;
  // The record as the restore call takes it, in room kept from one to the next.
  std::string restored_;
};

// The message of the exception being handled.
std::string CurrentExceptionText();

}  // namespace runner
