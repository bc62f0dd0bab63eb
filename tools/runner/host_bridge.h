#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/smd_vdevice.h"
#include "host/standin/host_observer.h"
#include "tools/desk/failure.h"
#include "tools/runner/alarm_lines.h"
#include "tools/runner/first_failure.h"
#include "tools/runner/host_setting_lines.h"
#include "tools/runner/plugin_output.h"
#include "tools/runner/run_observer.h"
#include "values/register_map.h"

namespace runner {

// The runner's side of the host services: every call a device makes into
// the host layer arrives here, is put under the index of the device that
// made it, and goes to the watchers the driver made (the events file, the
// history, the rehearsal's recorder, the live page). The bridge keeps what
// is its own: which device a call is from, the check of the records it is
// asked to show, and each device's publications, by which the driving loop
// tells a published round from a failed one.
//
// A record the runner is asked to show but cannot (--registers, --map: it
// is not laid out as a record, or the map names registers past its end) is
// a failure: the first one of the run is kept, and the driving loop stops
// on it. A driver with a history shares that keeping with the history
// store, whose records can fail too.
//
// The bridge is the one host observer of a run: it installs itself for its
// lifetime (putting back the one it found at the end) and tells no other
// HostObserver. Each host call reaches, in this order, under the bridge's
// lock:
//  1. the bridge's check of the record a SendSP shows;
//  2. the terminal's alarm and host-setting lines, unless ShowAlarms(false);
//  3. the watchers, in the order of their list: the driver's is the events
//     file, the history, the live page; the rehearsal's the events file, its
//     recorder, the live page;
//  4. the publication counts.
// So a watcher sees a call before the counts do, and every watcher sees the
// same calls; none depends on another.
class HostBridge : public HostObserver {
 public:
  // `lines`: the capture of the plug-in's lines, which the driver made
  // first. `decode` says that published records are shown (--registers);
  // with a map they are too. The run's first failure is kept in `shared`
  // when given, in the bridge's own otherwise. All must outlive the bridge.
  HostBridge(PluginOutput& lines, RunObservers observers = {},
             const values::RegisterMap* map = nullptr, bool decode = false,
             FirstFailure* shared = nullptr);
  ~HostBridge() override;
  HostBridge(const HostBridge&) = delete;
  HostBridge& operator=(const HostBridge&) = delete;

  // Calls of `device` are reported under `index` from now on.
  void AddDevice(const SMDVDevice* device, int index);
  // How the reports and host alarms of device `index` are named on the
  // terminal; the units of --map go before those of its own map.
  void AddSignalNames(int index, SignalNames names);

  void OnHostCall(const HostCall& call) override;

  // The watchers are told of a device made, of the taking back of its
  // cached record, and of a round's end.
  void NoteDevice(int index, const DeviceFacts& facts);
  void NoteRestoring(int index, bool restoring);
  void NoteRound(int index, long round, bool published, const std::string& why) const;

  // Whether an alarm that changes state gets its line on the terminal (as
  // it does by default); a rehearsal, whose timeline shows each change,
  // turns it off.
  void ShowAlarms(bool show);

  long Published(int index) const;
  // The data id the device's last SendSP published under; nothing before
  // its first. The type decides it, not the device's configured id.
  std::optional<int> PublishedUnder(int index) const;
  // The record of the device's last SendSP; empty before the first.
  std::vector<unsigned char> LastRecord(int index) const;
  // The first record that could not be stored or shown, with the status
  // the program ends with; nothing while there was none.
  std::optional<desk::Failure> Failure() const { return failure_.Get(); }
  // The plug-in's lines, read along (they say why a device's rounds fail).
  PluginOutput& Lines() const { return lines_; }

 private:
  FirstFailure own_failure_;
  FirstFailure& failure_;  // locks on its own
  const values::RegisterMap* const map_;
  const bool decode_;
  PluginOutput& lines_;  // locks on its own
  const RunObservers observers_;
  HostObserver* const previous_;

  mutable std::mutex mutex_;  // calls may come from several host threads
  AlarmLines alarms_;         // shown on the terminal as they change
  bool show_alarms_ = true;
  HostSettingLines host_lines_;
  std::map<const SMDVDevice*, int> index_of_;
  std::map<int, long> published_;
  std::map<int, std::vector<unsigned char>> last_record_;
  std::map<int, int> published_under_;
};

}  // namespace runner
